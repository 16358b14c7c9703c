#pragma once
// One strong reference to a GStreamer element, released on destruction. Keeps <gst/gst.h>
// out of the headers of the capture and playback records.

typedef struct _GstElement GstElement;

namespace audio {

class ElementRef {
  public:
    ElementRef() = default;
    explicit ElementRef(GstElement* adopted) : element_(adopted) {}
    ElementRef(const ElementRef&) = delete;
    ElementRef& operator=(const ElementRef&) = delete;
    ElementRef(ElementRef&& other) noexcept : element_(other.release()) {}
    ElementRef& operator=(ElementRef&& other) noexcept;
    ~ElementRef();

    GstElement* get() const { return element_; }
    explicit operator bool() const { return element_ != nullptr; }
    GstElement* release() {
        GstElement* e = element_;
        element_ = nullptr;
        return e;
    }

  private:
    GstElement* element_ = nullptr;
};

}  // namespace audio
