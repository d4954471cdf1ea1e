/*
 * Plays a folder's pictures as camera frames. The constructor fixes the sorted file list and the
 * first picture's size; after that the time shown picks a file, and load decodes it and centres it
 * on a black frame. Files are decoded anew when the picture or size changes, and a frame that
 * already shows the right one is left alone.
 */
#include "picturefolder.h"

#include "cameraconfig.h"
#include "picturefile.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace lensel {

namespace {

bool isPicture(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

} // namespace

PictureFolder::PictureFolder(const std::string& folder)
{
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing; the list then stays empty
    // and ready() is false.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && isPicture(it->path()))
            m_files.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting makes the playing order repeatable.
    std::sort(m_files.begin(), m_files.end());
    // The first picture's size from its header: the cameras are listed at start-up.
    const std::optional<Resolution> first = m_files.empty() ? std::nullopt : PictureFile::size(m_files.front());
    // A size outside the allowed sides leaves m_firstSize at 0 x 0, which ownResolutions reads as
    // none.
    if (first && first->width >= CameraConfig::minSide && first->height >= CameraConfig::minSide
        && first->width <= CameraConfig::maxSide && first->height <= CameraConfig::maxSide)
        m_firstSize = *first;
}

std::vector<Resolution> PictureFolder::ownResolutions() const
{
    if (m_firstSize.width == 0)
        return {};
    return { m_firstSize };
}

cv::Mat PictureFolder::load(size_t index, Resolution size) const
{
    cv::Mat frame(size.height, size.width, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Mat rgb = PictureFile::read(m_files[index]);
    if (rgb.empty())
        return frame;
    // The smaller ratio makes both sides fit: 4000 x 3000 into 1280 x 720 gives 0.24, so 960 x 720
    // with 160 black columns on each side.
    const double scale = std::min(double(size.width) / rgb.cols, double(size.height) / rgb.rows);
    const cv::Size fitted(std::clamp(int(rgb.cols * scale + 0.5), 1, size.width),
                          std::clamp(int(rgb.rows * scale + 0.5), 1, size.height));
    const cv::Rect at((size.width - fitted.width) / 2, (size.height - fitted.height) / 2, fitted.width, fitted.height);
    if (fitted == rgb.size())
        rgb.copyTo(frame(at));
    else
        cv::resize(rgb, frame(at), fitted, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return frame;
}

void PictureFolder::picture(Resolution size, uint64_t, Duration shown, cv::Mat& rgb, bool drawn)
{
    // Whole seconds, wrapped round: with three files, 7.4 s gives 7 % 3 = 1, the second file. The
    // empty case avoids a division by zero.
    const size_t index = m_files.empty() ? 0 : size_t(shown / kShownFor) % m_files.size();
    // The frame thread, or a still at another size while it is stopped: one lock.
    std::lock_guard<std::mutex> lock(m_madeMutex);
    if (drawn && m_made && m_madeIndex == index && m_madeSize == size)
        return;
    rgb = m_files.empty() ? cv::Mat(size.height, size.width, CV_8UC3, cv::Scalar(0, 0, 0)) : load(index, size);
    m_made = true;
    m_madeIndex = index;
    m_madeSize = size;
}

} // namespace lensel
