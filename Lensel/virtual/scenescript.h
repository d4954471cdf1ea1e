#ifndef LENSEL_SCENESCRIPT_H
#define LENSEL_SCENESCRIPT_H

#include "scenerenderer.h"
#include "scenevariant.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lensel {

// A scene script (script=FILE): a text file whose first word says what lies under the
// virtual camera now, so that a test or a demo can lay pages down and take them away
// while the camera runs:
//   page N    page N (1 is the camera's usual page; others lie a little elsewhere)
//   empty     the bare desk
//   moving N  page N being put down: it shifts on every frame
// The file is looked at on every frame and read again when it changes (write a new
// file and rename it over the old one, so that no half-written file is read). A file
// that is missing or says nothing known shows page 1.
class SceneScript
{
public:
    explicit SceneScript(std::string path);

    // What the camera shows for frame `frame`, made from its usual scene `base`.
    // Safe from any thread (the frame thread and stills).
    std::shared_ptr<const Scene> shown(const std::shared_ptr<const Scene>& base, uint64_t frame);

    // The script's text as a view; an unknown text gives page 1.
    static SceneView parse(const std::string& text);

private:
    void reread(); // m_mutex held

    const std::string m_path;
    std::mutex m_mutex;
    // What the file looked like when last read.
    ino_t m_inode = 0;
    off_t m_size = -1;
    int64_t m_mtimeNs = -1;
    SceneView m_view;
    // Variants made for the current base scene.
    std::shared_ptr<const Scene> m_base;
    std::map<SceneView, std::shared_ptr<const Scene>> m_variants;
};

} // namespace lensel

#endif // LENSEL_SCENESCRIPT_H
