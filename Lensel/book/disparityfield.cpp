/*
 * Fits a smooth field of offsets to curves by weighted least squares, and evaluates it at a point.
 * Field coefficients and the unknown curve levels are solved together in one linear system,
 * coefficients first. The system is built and solved twice, because where a curve of unknown level
 * sits on the field depends on the level being solved for. Only the coefficients outlive the fit;
 * evaluation combines the sixteen of them around the point.
 */
#include "disparityfield.h"

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// Where a curve is taken on the field: at its known level, else where it is seen.
double curveLevel(const LevelCurve& curve)
{
    if (curve.level)
        return *curve.level;
    // The median of the seen b values, so a few stray points barely move it. An even count takes
    // the upper middle: 0.2, 0.3, 0.4, 0.9 gives 0.4. The curve must have points.
    std::vector<double> bs;
    for (const cv::Point2d& p : curve.points)
        bs.push_back(p.y);
    std::nth_element(bs.begin(), bs.begin() + long(bs.size() / 2), bs.end());
    return bs[bs.size() / 2];
}

// Adds weight times the squared second difference of each three neighbouring coefficients to the
// normal matrix. Evenly stepped coefficients such as 1, 2, 3 cost nothing (1 - 4 + 3 = 0); 1, 2, 4
// cost one weight. With count below 3 nothing is added.
void addBending(cv::Mat& a, int count, int stride, int otherCount, int otherStride, double weight)
{
    const double d[3] = { 1, -2, 1 };
    for (int o = 0; o < otherCount; ++o)
        for (int j = 1; j + 1 < count; ++j) {
            const int ids[3] = { (j - 1) * stride + o * otherStride, j * stride + o * otherStride,
                                 (j + 1) * stride + o * otherStride };
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    a.at<double>(ids[r], ids[c]) += weight * d[r] * d[c];
        }
}

} // namespace

DisparityField DisparityField::fit(const std::vector<LevelCurve>& curves, const Settings& settings,
                                   std::vector<double>* rms)
{
    DisparityField field;
    field.m_along = SplineBasis(0, 1, settings.along);
    field.m_across = SplineBasis(0, 1, settings.across);
    const int na = field.m_along.count();
    const int nb = field.m_across.count();
    const int nc = na * nb;
    // One unknown level per curve whose level is not known.
    std::vector<int> levelIndex(curves.size(), -1);
    std::vector<double> at(curves.size(), 0);
    int n = nc;
    double total = 0;
    for (size_t k = 0; k < curves.size(); ++k) {
        if (curves[k].points.empty())
            continue;
        // Level unknowns follow the coefficients: with nc = 80, the first curve of unknown level
        // gets index 80. Curves without points keep -1 and take no unknown.
        if (!curves[k].level)
            levelIndex[k] = n++;
        at[k] = curveLevel(curves[k]);
        // Total point weight scales the penalties below, so that their balance against the data
        // does not shift with the number of points.
        total += curves[k].weight * double(curves[k].points.size());
    }
    if (rms)
        rms->assign(curves.size(), 0);
    if (total <= 0)
        return DisparityField();

    // Twice: a curve of unknown level is first taken on the field where it is seen,
    // then where the first fit puts it on the flat page.
    cv::Mat x;
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            for (size_t k = 0; k < curves.size(); ++k)
                if (levelIndex[k] >= 0)
                    at[k] = std::clamp(x.at<double>(levelIndex[k]), -0.5, 1.5);
        cv::Mat a = cv::Mat::zeros(n, n, CV_64F);
        cv::Mat rhs = cv::Mat::zeros(n, 1, CV_64F);
        // Sixteen spline products, plus one entry for an unknown level.
        int idx[17];
        double row[17];
        for (size_t k = 0; k < curves.size(); ++k) {
            const LevelCurve& curve = curves[k];
            if (curve.points.empty())
                continue;
            double vb[4];
            const int fb = field.m_across.at(at[k], vb);
            for (const cv::Point2d& pt : curve.points) {
                double va[4];
                const int fa = field.m_along.at(pt.x, va);
                int m = 0;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        idx[m] = (fa + r) * nb + fb + c;
                        row[m++] = va[r] * vb[c];
                    }
                double target = pt.y;
                if (curve.level) {
                    target -= *curve.level;
                } else {
                    // The model is level + D = seen b, so an unknown level enters with factor 1,
                    // where a known one is subtracted from the target.
                    idx[m] = levelIndex[k];
                    row[m++] = 1;
                }
                const double w = curve.weight;
                for (int i = 0; i < m; ++i) {
                    rhs.at<double>(idx[i]) += w * row[i] * target;
                    for (int j = 0; j < m; ++j)
                        a.at<double>(idx[i], idx[j]) += w * row[i] * row[j];
                }
            }
        }
        // Neighbours along a lie nb apart in the coefficient vector, neighbours along b lie next
        // to each other.
        addBending(a, na, nb, nb, 1, settings.bendAlong * total);
        addBending(a, nb, 1, na, nb, settings.bendAcross * total);
        for (int i = 0; i < nc; ++i)
            a.at<double>(i, i) += settings.pull * total;
        for (int i = nc; i < n; ++i)
            a.at<double>(i, i) += 1e-9 * total;
        // Cholesky needs a positive definite matrix; SVD still gives a solution when it fails.
        if (!cv::solve(a, rhs, x, cv::DECOMP_CHOLESKY))
            cv::solve(a, rhs, x, cv::DECOMP_SVD);
    }
    field.m_coeffs.assign(x.begin<double>(), x.begin<double>() + nc);

    if (rms) {
        for (size_t k = 0; k < curves.size(); ++k) {
            const LevelCurve& curve = curves[k];
            if (curve.points.empty())
                continue;
            const double level = curve.level ? *curve.level : x.at<double>(levelIndex[k]);
            double sum = 0;
            for (const cv::Point2d& pt : curve.points) {
                // Taken at the same b as in the last round, so the residual is that of the system
                // just solved.
                const double d = pt.y - level - field(pt.x, at[k]);
                sum += d * d;
            }
            (*rms)[k] = std::sqrt(sum / double(curve.points.size()));
        }
    }
    return field;
}

double DisparityField::operator()(double a, double b) const
{
    if (m_coeffs.empty())
        return 0;
    double va[4], vb[4];
    const int fa = m_along.at(a, va);
    const int fb = m_across.at(b, vb);
    const int nb = m_across.count();
    double d = 0;
    for (int r = 0; r < 4; ++r) {
        const double* c = &m_coeffs[size_t((fa + r) * nb + fb)];
        d += va[r] * (vb[0] * c[0] + vb[1] * c[1] + vb[2] * c[2] + vb[3] * c[3]);
    }
    return d;
}

} // namespace lensel
