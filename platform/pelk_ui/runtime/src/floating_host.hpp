#pragma once
// The desktop side of floating surfaces: a widget's overlay carried out of the window gets a
// borderless top-level window of its own, kept above others where the window manager allows.
// Surface rectangles are in the main window's units, measured from its top left corner, so a
// surface window at screen position P shows the part of that plane that starts at P minus the
// main window's position. Input on a surface window goes to the widget in the same plane.

#include <SDL.h>

#include <map>
#include <string>

#include "base/result.hpp"
#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::launch {

class FloatingSurfaceWindows {
  public:
    explicit FloatingSurfaceWindows(SDL_Window* main) : main_(main) {}
    ~FloatingSurfaceWindows();
    FloatingSurfaceWindows(const FloatingSurfaceWindows&) = delete;
    FloatingSurfaceWindows& operator=(const FloatingSurfaceWindows&) = delete;

    // After sync: opens a window for a pending request, follows the surfaces' frames, closes
    // the windows of surfaces that are gone. Answers whether anything changed.
    bool update(widget::Widget& root, Size logical);
    // Paints every open surface window through the widget.
    void present(widget::Widget& root, const frame::PaintInputs& inputs);
    // Events of a surface window: answers true when taken (the main window never sees them).
    bool handle_event(const SDL_Event& event, widget::Widget& root, frame::FrameCycle& cycle,
                      float scale);

    std::size_t open_windows() const { return windows_.size(); }

  private:
    struct SurfaceWindow {
        SDL_Window* window = nullptr;
        Rect frame;  // in the main window's plane
        bool reported = false;
    };

    Point main_origin() const;
    void report_geometry(widget::FloatingSurfaceHost& host, const std::string& id,
                         SurfaceWindow& surface);
    void close(const std::string& id);

    SDL_Window* main_;
    std::map<std::string, SurfaceWindow> windows_;
    // Content rectangles relative to their window, from the request (the frame around it).
    std::map<std::string, Rect> content_in_window_;
};

}  // namespace pelk_ui::launch
