/*
 * Turns a small text file into the scene a virtual camera shows. Each request checks the file's
 * state under the lock, parses it again only if that changed, and returns the base scene or a
 * variant cached by view.
 */
#include "scenescript.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace lensel {

SceneScript::SceneScript(std::string path)
    : m_path(std::move(path))
{
}

SceneView SceneScript::parse(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    SceneView view;
    if (!(in >> word))
        return view;
    long number = 1;
    if (word == "empty") {
        view.kind = SceneView::Empty;
        return view;
    }
    if (word != "page" && word != "moving")
        return view;
    // A missing, unreadable or out of range number becomes 1, so "page 0" and "page 1000" both
    // give page 1.
    if (!(in >> number) || number < 1 || number > 999)
        number = 1;
    view.kind = word == "page" ? SceneView::Page : SceneView::Moving;
    view.page = int(number);
    return view;
}

void SceneScript::reread()
{
    struct stat st
    {
    };
    if (::stat(m_path.c_str(), &st) != 0) {
        m_inode = 0;
        // No real file has size -1, so one that reappears is read again.
        m_size = -1;
        m_mtimeNs = -1;
        m_view = SceneView {};
        return;
    }
    const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (st.st_ino == m_inode && st.st_size == m_size && mtime == m_mtimeNs)
        return;
    m_inode = st.st_ino;
    m_size = st.st_size;
    m_mtimeNs = mtime;
    std::ifstream file(m_path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    m_view = parse(text);
}

std::shared_ptr<const Scene> SceneScript::shown(const std::shared_ptr<const Scene>& base, uint64_t frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reread();
    // Holding m_base keeps the old scene alive, so a new one cannot reuse its address and pass for
    // it.
    if (base != m_base) {
        m_variants.clear(); // another size: its variants are made afresh
        m_base = base;
    }
    SceneView view = m_view;
    if (view.kind == SceneView::Page && view.page == 1)
        return base;
    // The step is part of the key, so at most movingSteps variants per page are made.
    if (view.kind == SceneView::Moving)
        view.step = int(frame % SceneVariant::movingSteps);
    auto it = m_variants.find(view);
    if (it == m_variants.end())
        it = m_variants.emplace(view, SceneVariant::make(*base, view)).first;
    return it->second;
}

} // namespace lensel
