#ifndef LENSEL_PICTUREFOLDER_H
#define LENSEL_PICTUREFOLDER_H

#include "framesource.h"

#include <mutex>
#include <string>
#include <vector>

namespace lensel {

// The JPEG and PNG files of a folder in name order, each shown for a second, then the
// first again. Each is scaled to the size asked for, its shape kept: what does not fill
// the frame is black.
class PictureFolder : public FrameSource
{
public:
    explicit PictureFolder(const std::string& folder);

    bool ready() const override { return !m_files.empty(); }
    // The first picture's own size.
    std::vector<Resolution> ownResolutions() const override;
    void picture(Resolution size, uint64_t counter, Duration shown, cv::Mat& rgb, bool drawn) override;

    static constexpr std::chrono::seconds kShownFor { 1 };

private:
    // The file's picture at the size; black when it cannot be read.
    cv::Mat load(size_t index, Resolution size) const;

    std::vector<std::string> m_files;
    Resolution m_firstSize { 0, 0 };
    // Which picture the frame made last shows, under m_madeMutex: a frame that holds it
    // still is left as it is (the picture itself is kept nowhere else).
    std::mutex m_madeMutex;
    bool m_made = false;
    size_t m_madeIndex = 0;
    Resolution m_madeSize { 0, 0 };
};

} // namespace lensel

#endif // LENSEL_PICTUREFOLDER_H
