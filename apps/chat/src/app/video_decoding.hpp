#pragma once
// The embedded video player's decoder: H.264 camera frames to pictures.

#include "pelk_ui/widget/video_player.hpp"

namespace app {

// A decoder for VideoPlayer::set_decoder. The OpenH264 decoder behind it is made on the first
// frame, so a chat that never shows video never creates one.
pelk_ui::widget::video_player::FrameDecoder camera_frame_decoder();

}  // namespace app
