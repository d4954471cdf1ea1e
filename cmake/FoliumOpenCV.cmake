# OpenCV's CMake package comes only with the whole of libopencv-dev; we need three
# modules, so find them directly. Sets OpenCV_LIBS (core and imgproc, all that the
# shipped programs and libLensel.so need) and OpenCV_CODEC_LIBS (imgcodecs: its hundred
# libraries behind, GDAL and gdcm among them, cost every program a tenth of a second and
# 25 MB at start, so only folium-pagedetect, the tests and the benchmarks link it).
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(OpenCV_LIBS "")
foreach(module core imgproc imgcodecs)
    find_library(OpenCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
    if(NOT TARGET opencv::${module})
        add_library(opencv::${module} UNKNOWN IMPORTED)
        set_target_properties(opencv::${module} PROPERTIES IMPORTED_LOCATION ${OpenCV_${module}_LIBRARY}
                                                           INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
    endif()
endforeach()
set(OpenCV_LIBS opencv::core opencv::imgproc)
set(OpenCV_CODEC_LIBS opencv::imgcodecs)
