// Start-up and frame costs of the runtime: time from the launch call to the first painted frame
// (under a private Xvfb, when one is installed), a headless 1280x800 shot, and a frame of the
// test host.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pelk_ui/launch.hpp"
#include "pelk_ui/shot_frame.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/xvfb.hpp"

namespace {

using namespace pelk_ui;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty.
// With 7 samples it returns index 3; with 30 it returns index 15, the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Paints a few rectangles; ends the window after its first frame.
class Panel : public widget::Widget {
  public:
    explicit Panel(bool end_after_first, Clock::time_point* first_paint = nullptr)
        : end_after_first_(end_after_first), first_paint_(first_paint) {}
    void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double,
                      double) override {
        // Keeps the laid-out size for draw(), which uses its width. Without a box the previous
        // size stays.
        if (auto box = tree.layout(node)) size_ = box->size;
    }
    void draw(widget::PaintContext& context) override {
        // The last bar starts at 10 + 39 × 18 = 712 and ends at 726, so all of them fit into a
        // height of 800.
        for (int i = 0; i < 40; ++i) {
            double y = 10 + i * 18;
            context.scene.fill_rounded_rect(context.transform,
                                            Rect{10, y, size_.width - 10, y + 14}, 4,
                                            Color::rgb8(40 + i, 60, 90));
        }
        // A default time point means "not painted yet", so later frames do not overwrite the first
        // time. It is taken before the signal, which keeps the shutdown out of the measurement.
        if (first_paint_ && *first_paint_ == Clock::time_point{}) *first_paint_ = Clock::now();
        // Ends the window from within its own frame. This relies on the launch code handling
        // SIGTERM and returning; the default action would kill the whole benchmark.
        if (end_after_first_) std::raise(SIGTERM);
    }

  private:
    bool end_after_first_;
    Clock::time_point* first_paint_;
    Size size_;
};

void first_window_frame() {
    pelk_ui::testing::Xvfb xvfb("1600x1000x24");
    const std::string& display = xvfb.display();
    if (display.empty()) {
        std::fprintf(stderr, "runtime_bench: no Xvfb, first window frame not measured\n");
        return;
    }
    // Must be set before launch::run, so that the window opens on the private server instead of
    // the user's display.
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<double> samples;
    for (int run = 0; run < 7; ++run) {
        // Fresh for each run and captured by reference; it outlives launch::run, which paints
        // through the pointer.
        Clock::time_point first{};
        launch::LaunchDescriptor descriptor;
        descriptor.application_id = "runtime.bench";
        descriptor.window_size = [] { return launch::WindowSize{1280, 800}; };
        descriptor.make_app = [&first](const launch::AppOptions&) {
            return std::make_unique<Panel>(true, &first);
        };
        auto start = Clock::now();
        int status = launch::run(descriptor, {"runtime_bench"});
        // A run also counts as failed when it returns 0 without ever painting. Samples from
        // earlier runs are kept and still reported.
        if (status != 0 || first == Clock::time_point{}) {
            std::fprintf(stderr, "runtime_bench: the window failed\n");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(first - start).count());
    }
    if (!samples.empty())
        std::printf("bench: runtime_first_window_frame %.1f ms\n", median(samples));
}

void headless_shot() {
    std::vector<double> samples;
    // The process id keeps benchmarks running at the same time from writing to one file.
    std::string path = "/tmp/runtime_bench_" + std::to_string(getpid()) + ".png";
    for (int run = 0; run < 9; ++run) {
        // The time covers creating the frame, layout, drawing and writing the PNG. Layout has to
        // precede drawing, because it gives the panel its size.
        auto start = Clock::now();
        auto frame = launch::ShotFrame::create(1280, 800, theme::Theme::dark());
        Panel panel(false);
        frame->sync(panel);
        (void)frame->layout(panel);
        auto drawn = frame->draw(panel);
        (void)launch::ShotFrame::write_png(drawn, path);
        samples.push_back(ms_since(start));
    }
    std::remove(path.c_str());
    std::printf("bench: runtime_shot_1280x800 %.2f ms\n", median(samples));
}

void test_host_frame() {
    // One frame is drawn before timing starts, so first-time work does not count towards the
    // samples.
    pelk_ui::testing::TestHost host(std::make_unique<Panel>(false));
    (void)host.frame();
    std::vector<double> samples;
    for (int run = 0; run < 30; ++run) {
        auto start = Clock::now();
        (void)host.frame();
        samples.push_back(ms_since(start));
    }
    std::printf("bench: runtime_test_host_frame_1280x800 %.2f ms\n", median(samples));
}

}  // namespace

int main() {
    headless_shot();
    test_host_frame();
    // Runs last because it changes DISPLAY for the whole process. A missing Xvfb or a failed
    // window is only printed, and the exit status stays 0.
    first_window_frame();
    return 0;
}
