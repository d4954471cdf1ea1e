if(FOLIUM_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(FOLIUM_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT FOLIUM_SANITIZE STREQUAL "")
    message(FATAL_ERROR "FOLIUM_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Sanitizer builds are for tests only: -O1 with line tables keeps every report's stack
# and halves the compile time of the bridge's session files (Beast's templates).
if(FOLIUM_SANITIZE)
    foreach(lang C CXX)
        set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    endforeach()
endif()
