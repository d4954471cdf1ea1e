#include "pagesurface.h"

#include "inkspacing.h"
#include "pagecanvas.h"
#include "pageedges.h"
#include "pageproportion.h"
#include "textlines.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

double distance(const cv::Point2d& a, const cv::Point2d& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A dense map (CV_32FC2) of `out` pixels for a function of the flat page (s, t): the
// function on a coarse grid, turned clockwise by quarterTurns, filled in between.
template<typename F> cv::Mat denseMap(cv::Size unturned, int quarterTurns, F&& f)
{
    constexpr int spacing = 16;
    const int gw = std::max(2, unturned.width / spacing + 2);
    const int gh = std::max(2, unturned.height / spacing + 2);
    cv::Mat grid(gh, gw, CV_32FC2);
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            const cv::Point2d p = f(double(i) / (gw - 1), double(j) / (gh - 1));
            grid.at<cv::Vec2f>(j, i) = cv::Vec2f(float(p.x), float(p.y));
        }
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    cv::Size out = unturned;
    if (quarterTurns) {
        const int codes[] = { 0, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE };
        cv::rotate(grid, grid, codes[quarterTurns]);
        if (quarterTurns % 2)
            out = cv::Size(unturned.height, unturned.width);
    }
    cv::Mat map(out, CV_32FC2);
    const double fx = out.width > 1 ? double(grid.cols - 1) / (out.width - 1) : 0;
    const double fy = out.height > 1 ? double(grid.rows - 1) / (out.height - 1) : 0;
    cv::parallel_for_(cv::Range(0, out.height), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const double gy = y * fy;
            const int j = std::min(int(gy), grid.rows - 2);
            const float b = float(gy - j);
            const cv::Vec2f* r0 = grid.ptr<cv::Vec2f>(j);
            const cv::Vec2f* r1 = grid.ptr<cv::Vec2f>(j + 1);
            cv::Vec2f* dst = map.ptr<cv::Vec2f>(y);
            for (int x = 0; x < out.width; ++x) {
                const double gx = x * fx;
                const int i = std::min(int(gx), grid.cols - 2);
                const float a = float(gx - i);
                const cv::Vec2f top = r0[i] * (1 - a) + r0[i + 1] * a;
                const cv::Vec2f bottom = r1[i] * (1 - a) + r1[i + 1] * a;
                dst[x] = top * (1 - b) + bottom * b;
            }
        }
    });
    return map;
}

// Points (x, y) of a rectangle's pixels as (s, t) of it, or (t, s) for a column; at most
// `most` points: neighbouring columns tell nothing new.
LevelCurve levelCurve(const std::vector<cv::Point2d>& points, const cv::Rect2d& area, bool column, size_t most)
{
    LevelCurve c;
    const size_t step = std::max<size_t>(1, points.size() / most);
    for (size_t i = 0; i < points.size(); i += step) {
        const double s = (points[i].x - area.x) / area.width;
        const double t = (points[i].y - area.y) / area.height;
        c.points.emplace_back(column ? t : s, column ? s : t);
    }
    return c;
}

// A straight side at a known level: the gutter, an edge already made straight.
LevelCurve straight(double level, double weight)
{
    LevelCurve c;
    for (int i = 0; i <= 20; ++i)
        c.points.emplace_back(i / 20.0, level);
    c.level = level;
    c.weight = weight;
    return c;
}

std::vector<LevelCurve> lineCurves(const std::vector<std::vector<cv::Point2f>>& lines, const cv::Rect2d& area)
{
    std::vector<LevelCurve> curves;
    for (const auto& line : lines)
        curves.push_back(levelCurve(std::vector<cv::Point2d>(line.begin(), line.end()), area, false, 80));
    return curves;
}

// The rows' field from text lines and level edges, fitted twice: the second time
// without the lines that do not follow the first (a picture's border, two lines taken
// as one). The edges come after the lines in `curves`. Returns the lines kept.
int fitRows(std::vector<LevelCurve> curves, size_t lineCount, double pixelsHigh, DisparityField& field)
{
    DisparityField::Settings settings;
    // Bending down the page needs many lines to be trusted.
    if (lineCount < 8)
        settings.bendAcross = DisparityField::stiff;
    std::vector<double> rms;
    field = DisparityField::fit(curves, settings, &rms);
    if (lineCount <= 2)
        return int(lineCount);
    std::vector<double> lineRms(rms.begin(), rms.begin() + long(lineCount));
    std::nth_element(lineRms.begin(), lineRms.begin() + long(lineRms.size() / 2), lineRms.end());
    const double limit = std::max(3 * lineRms[lineRms.size() / 2], 1.5 / pixelsHigh);
    std::vector<LevelCurve> kept;
    int lines = 0;
    for (size_t k = 0; k < curves.size(); ++k)
        if (k >= lineCount || rms[k] <= limit) {
            kept.push_back(curves[k]);
            lines += k < lineCount;
        }
    if (lines < 8)
        settings.bendAcross = DisparityField::stiff;
    field = DisparityField::fit(kept, settings);
    return lines;
}

// Corners where two edges meet, moved onto the paper's own corner: the point of the
// paper furthest out towards that corner, near where the outline put it.
PageCorners refinedCorners(const PageCanvas& canvas, const PageRegion& region)
{
    PageCorners quad = region.quad;
    const cv::Rect& p = canvas.page;
    const double dirs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    const cv::Point2d corners[4] = { { double(p.x), double(p.y) },
                                     { double(p.x + p.width), double(p.y) },
                                     { double(p.x + p.width), double(p.y + p.height) },
                                     { double(p.x), double(p.y + p.height) } };
    for (int i = 0; i < 4; ++i) {
        const int before = (i + 3) % 4; // the side ending at corner i
        if (region.sides[size_t(i)] != SideKind::Edge || region.sides[size_t(before)] != SideKind::Edge)
            continue;
        const cv::Rect near = cv::Rect(int(corners[i].x - 0.2 * p.width), int(corners[i].y - 0.2 * p.height),
                                       int(0.4 * p.width), int(0.4 * p.height))
            & cv::Rect(0, 0, canvas.paper.cols, canvas.paper.rows);
        double best = -1e9;
        cv::Point2d at(-1, -1);
        bool reachesBorder = false;
        for (int y = near.y; y < near.y + near.height; ++y) {
            const uchar* row = canvas.paper.ptr<uchar>(y);
            for (int x = near.x; x < near.x + near.width; ++x) {
                if (!row[x])
                    continue;
                if (x == 0 || y == 0 || x == canvas.paper.cols - 1 || y == canvas.paper.rows - 1)
                    reachesBorder = true;
                const double v = dirs[i][0] * (x - corners[i].x) / p.width + dirs[i][1] * (y - corners[i].y) / p.height;
                if (v > best) {
                    best = v;
                    at = cv::Point2d(x, y);
                }
            }
        }
        // The paper runs on past the canvas, none is there, or it hardly reaches past the
        // outline's corner: the corner stays.
        if (reachesBorder || at.x < 0 || best < 0.01)
            continue;
        const cv::Point2d moved = canvas.toPicture(at);
        quad[size_t(i)] = cv::Point2f(float(moved.x), float(moved.y));
    }
    return quad;
}

} // namespace

PageSurface PageSurface::fit(const cv::Mat& gray, double scale, const PageRegion& region)
{
    PageSurface ps;
    // A page's corners where it has edges: its outline may have been cut off a curled
    // corner. Looked for on a canvas with room enough for that, at half the size.
    PageCorners quad = region.quad;
    if (std::count(region.sides.begin(), region.sides.end(), SideKind::Edge) >= 2) {
        const PageCanvas wide = PageCanvas::make(gray, scale, region.quad, workSize / 2, 0.25);
        quad = refinedCorners(wide, region);
    }
    PageCanvas canvas = PageCanvas::make(gray, scale, quad, workSize, 0.16);
    ps.m_toPicture = canvas.toPictureMatrix;
    ps.m_page = cv::Rect2d(canvas.page);
    const double w = canvas.page.width;
    const double h = canvas.page.height;

    std::array<std::vector<cv::Point2d>, 4> edges;
    for (int side = 0; side < 4; ++side) {
        if (region.sides[size_t(side)] == SideKind::Edge)
            edges[size_t(side)] = PageEdges::find(canvas, PageEdges::Side(side), side % 2 == 0 ? 0.15 : 0.08);
        ps.m_fitted.edges[size_t(side)] = !edges[size_t(side)].empty();
    }

    // Text lines: on the paper, within the outline's columns (beyond the gutter lies the
    // other page).
    cv::Mat textArea = cv::Mat::zeros(canvas.gray.size(), CV_8U);
    textArea(cv::Rect(int(canvas.page.x), 0, int(w), textArea.rows)).setTo(255);
    textArea &= canvas.paper;
    const auto found = TextLines::find(canvas.gray, textArea, int(0.15 * w));
    std::vector<LevelCurve> rows = lineCurves(found, ps.m_page);
    const size_t lineCount = rows.size();
    size_t linePoints = 0;
    for (const LevelCurve& c : rows)
        linePoints += c.points.size();

    // Edges count as much as a few text lines each.
    const double perLine = lineCount ? double(linePoints) / double(lineCount) : 0;
    auto edgeCurve = [&](int side, bool column, double level) {
        LevelCurve c = levelCurve(edges[size_t(side)], ps.m_page, column, 80);
        c.level = level;
        // A little inside the edge: its own blur is half desk.
        const double inset = edgeInset / (column ? w : h);
        for (cv::Point2d& p : c.points)
            p.y += level == 0 ? inset : -inset;
        if (!column && lineCount)
            c.weight = std::max(1.0, 3 * perLine / double(std::max<size_t>(1, c.points.size())));
        return c;
    };
    if (ps.m_fitted.edges[PageEdges::Top])
        rows.push_back(edgeCurve(PageEdges::Top, false, 0));
    if (ps.m_fitted.edges[PageEdges::Bottom])
        rows.push_back(edgeCurve(PageEdges::Bottom, false, 1));
    std::vector<LevelCurve> columns;
    if (ps.m_fitted.edges[PageEdges::Left])
        columns.push_back(edgeCurve(PageEdges::Left, true, 0));
    if (ps.m_fitted.edges[PageEdges::Right])
        columns.push_back(edgeCurve(PageEdges::Right, true, 1));
    if (region.sides[PageEdges::Left] == SideKind::Gutter)
        columns.push_back(straight(0, 1));
    if (region.sides[PageEdges::Right] == SideKind::Gutter)
        columns.push_back(straight(1, 1));
    fitRows(rows, lineCount, h, ps.m_rows);
    DisparityField::Settings columnSettings;
    columnSettings.bendAcross = DisparityField::stiff;
    ps.m_columns = DisparityField::fit(columns, columnSettings);

    // The page so flattened, at the canvas's scale: its lines again, now that they are
    // nearly straight, then how evenly its print is set across.
    const cv::Size flatSize { int(w), int(h) };
    const cv::Mat toCanvas = denseMap(flatSize, 0, [&](double s, double t) { return ps.canvasPoint(s, t); });
    cv::Mat flat, flatPaper;
    cv::remap(canvas.gray, flat, toCanvas, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    cv::remap(textArea, flatPaper, toCanvas, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    const auto again = TextLines::find(flat, flatPaper, int(0.15 * w));
    const cv::Rect2d flatArea(0, 0, w - 1, h - 1);
    std::vector<LevelCurve> rowsAgain = lineCurves(again, flatArea);
    const size_t againCount = rowsAgain.size();
    if (againCount >= 3) {
        // Edges made straight stay straight.
        const double edgeWeight = 2 * double(againCount > 0 ? rowsAgain.front().points.size() : 0) / 21;
        if (ps.m_fitted.edges[PageEdges::Top])
            rowsAgain.push_back(straight(0, edgeWeight));
        if (ps.m_fitted.edges[PageEdges::Bottom])
            rowsAgain.push_back(straight(1, edgeWeight));
        ps.m_fitted.lines = fitRows(rowsAgain, againCount, h, ps.m_rowsAgain);
    } else {
        ps.m_fitted.lines = int(lineCount);
    }
    if (ps.m_fitted.lines >= 3) {
        // Once more, on the page the second fit flattened: what is left of the lines' bend.
        const cv::Mat toFlat = denseMap(flatSize, 0, [&](double s2, double t2) {
            const double t1 = t2 + ps.m_rowsAgain(s2, t2);
            return cv::Point2d(s2 * (w - 1), t1 * (h - 1));
        });
        cv::Mat flat2, flatPaper2;
        cv::remap(flat, flat2, toFlat, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        cv::remap(flatPaper, flatPaper2, toFlat, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
        const auto last = TextLines::find(flat2, flatPaper2, int(0.15 * w));
        std::vector<LevelCurve> rowsLast = lineCurves(last, flatArea);
        const size_t lastCount = rowsLast.size();
        if (lastCount >= 3) {
            const double edgeWeight = 2 * double(rowsLast.front().points.size()) / 21;
            if (ps.m_fitted.edges[PageEdges::Top])
                rowsLast.push_back(straight(0, edgeWeight));
            if (ps.m_fitted.edges[PageEdges::Bottom])
                rowsLast.push_back(straight(1, edgeWeight));
            fitRows(rowsLast, lastCount, h, ps.m_rowsLast);
        }
    }
    const InkSpacing::Spread spread = InkSpacing::even(TextLines::ink(flat, flatPaper), again);
    ps.m_across = spread.across;
    ps.m_fitted.spread = !spread.across.empty();

    // The flat page is as large as its longest row and column are seen, and wider where
    // its print was seen squeezed.
    auto length = [&](bool alongS, double at) {
        double total = 0;
        cv::Point2d last = alongS ? ps.source(0, at) : ps.source(at, 0);
        for (int i = 1; i <= 32; ++i) {
            const cv::Point2d p = alongS ? ps.source(i / 32.0, at) : ps.source(at, i / 32.0);
            total += distance(last, p);
            last = p;
        }
        return total;
    };
    double width = std::max({ length(true, 0), length(true, 0.5), length(true, 1) }) * spread.widthFactor;
    double height = std::max({ length(false, 0), length(false, 0.5), length(false, 1) });
    // Seen in perspective, a page is shorter the way it leans away: its corners tell by
    // how much (the camera looks at the picture's middle; where they do not tell its
    // focal length, it is taken as a document camera's, about the picture's long side).
    const cv::Point2d middle(0.5 * gray.cols / scale, 0.5 * gray.rows / scale);
    const double focalGuess = std::max(gray.cols, gray.rows) / scale;
    if (const std::optional<double> aspect = rectangleProportion(quad, middle, focalGuess)) {
        if (*aspect > 0.4 * width / height && *aspect < 2.5 * width / height) {
            width = std::max(width, height * *aspect);
            height = std::max(height, width / *aspect);
        }
    }
    ps.m_size = cv::Size(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    return ps;
}

cv::Point2d PageSurface::firstFlat(double s, double t) const
{
    if (!m_across.empty()) {
        const double pos = std::clamp(s, 0.0, 1.0) * double(m_across.size() - 1);
        const size_t i = std::min(size_t(pos), m_across.size() - 2);
        const double f = pos - double(i);
        // Beyond the page's sides (an edge bowing out) the spread goes on unchanged.
        s = m_across[i] * (1 - f) + m_across[i + 1] * f + (s - std::clamp(s, 0.0, 1.0));
    }
    t += m_rowsLast(s, t);
    return { s, t + m_rowsAgain(s, t) };
}

cv::Point2d PageSurface::canvasPoint(double s, double t) const
{
    return { m_page.x + m_page.width * (s + m_columns(t, s)), m_page.y + m_page.height * (t + m_rows(s, t)) };
}

cv::Point2d PageSurface::source(double s, double t) const
{
    const cv::Point2d f = firstFlat(s, t);
    const cv::Point2d c = canvasPoint(f.x, f.y);
    const cv::Vec3d p = m_toPicture * cv::Vec3d(c.x, c.y, 1);
    return { p[0] / p[2], p[1] / p[2] };
}

std::vector<cv::Point2f> PageSurface::outline(int perSide) const
{
    std::vector<cv::Point2f> points;
    const int n = std::max(1, perSide);
    for (int i = 0; i < n; ++i)
        points.emplace_back(source(double(i) / n, 0));
    for (int i = 0; i < n; ++i)
        points.emplace_back(source(1, double(i) / n));
    for (int i = 0; i < n; ++i)
        points.emplace_back(source(1 - double(i) / n, 1));
    for (int i = 0; i < n; ++i)
        points.emplace_back(source(0, 1 - double(i) / n));
    return points;
}

cv::Mat PageSurface::render(const cv::Mat& rgb, int quarterTurns, const cv::Scalar& fill) const
{
    const cv::Mat map = denseMap(m_size, quarterTurns, [&](double s, double t) { return source(s, t); });
    cv::Mat page;
    cv::remap(rgb, page, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, fill);
    return page;
}

} // namespace lensel
