// The device-unit arithmetic of the print jobs for the usual printer resolutions.
#include "export/print_metrics.h"

#include <gtest/gtest.h>

namespace {

struct MetricsCase {
    int dpi;
    double s;
    int margin; // L = T
    int recordFont, recordU, recordB, W, k;
    int listFont, listU, listB;
};

class PrintMetrics : public ::testing::TestWithParam<MetricsCase> { };

TEST_P(PrintMetrics, FollowTheResolution)
{
    const MetricsCase c = GetParam();
    const k6::WorkRecordMetrics r = k6::workRecordMetrics(c.dpi, c.dpi);
    EXPECT_DOUBLE_EQ(r.page.s, c.s);
    EXPECT_EQ(r.page.L, c.margin);
    EXPECT_EQ(r.page.T, c.margin);
    EXPECT_EQ(r.fontHeight, c.recordFont);
    EXPECT_EQ(r.U, c.recordU);
    EXPECT_EQ(r.B, c.recordB);
    EXPECT_EQ(r.W, c.W);
    EXPECT_EQ(r.k, c.k);
    const k6::ListMetrics l = k6::listMetrics(c.dpi, c.dpi);
    EXPECT_EQ(l.page.L, c.margin);
    EXPECT_EQ(l.fontHeight, c.listFont);
    EXPECT_EQ(l.U, c.listU);
    EXPECT_EQ(l.B, c.listB);
    EXPECT_EQ(l.firstLine, c.margin + 4 * c.listU / 3);
    EXPECT_EQ(l.advance, 3 * c.listU / 2);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PrintMetrics,
    ::testing::Values(
        // 600 dpi: images 1280 x 960 dots, about 54 x 41 mm.
        MetricsCase { 600, 6.25, 236, 112, 125, 6654, 4960, 4, 100, 112, 6471 },
        // 720 dpi: 5 is made even.
        MetricsCase { 720, 7.5, 283, 135, 150, 7985, 5952, 4, 120, 135, 7765 },
        MetricsCase { 300, 3.125, 118, 56, 62, 3327, 2480, 2, 50, 56, 3235 },
        // 254 dpi: 10 mm is exactly 100 dots, which floating arithmetic could make 99.
        MetricsCase { 254, 254 / 96.0, 100, 47, 52, 2818, 2100, 1, 42, 47, 2739 },
        // A coarse device still gets pictures at least at their own size.
        MetricsCase { 96, 1.0, 37, 18, 20, 1065, 793, 1, 16, 18, 1035 }),
    [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

TEST(PrintMetrics, HalfUnitsAreIntegerArithmetic)
{
    EXPECT_EQ(k6::halfUnits(125, 3), 187); // 1.5U
    EXPECT_EQ(k6::halfUnits(125, 5), 312); // 2.5U
    EXPECT_EQ(k6::halfUnits(125, 7), 437); // 3.5U
}

} // namespace
