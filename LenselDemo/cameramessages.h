#ifndef CAMERAMESSAGES_H
#define CAMERAMESSAGES_H

// What the capture window tells the user about the camera, in one place.

#include <QString>

#include <optional>

// Start-up: the SDK lists no camera.
constexpr const char* kNoCameraText = "请正确连接扫描仪！";
// Start-up: every camera listed is refused for lack of permission; also a stream refused
// so. The one message that may name group membership or a udev rule (and never opening
// the devices to every user).
constexpr const char* kNoAccessText
    = "没有打开摄像头的权限。请把当前用户加入 video 用户组（sudo adduser \"$USER\" video，然后重新登录），"
      "或安装本软件附带的 udev 规则。";
// Cameras are listed and may be opened, but none gives a picture and the SDK does not
// say why; also when a camera chosen in the settings window gives none.
constexpr const char* kNoStreamText = "摄像头无法启动，它可能正被其他程序使用。请关闭该程序后重试。";
// The SDK says why (lenselextra.h): another program streams from the camera (EBUSY).
constexpr const char* kCameraBusyText
    = "摄像头正被其他程序使用…\n请关闭正在使用摄像头的程序（例如视频通话软件）后重试。";
// The USB bus has no room for the stream at this size (ENOSPC at STREAMON).
constexpr const char* kNoBandwidthText
    = "USB 带宽不足，摄像头无法以此分辨率传送画面。请把摄像头接到电脑的另一个 USB 接口（最好不经集线器），"
      "或在设置中选择较低的分辨率。";

// Over the live picture: frames came, then none for a second.
constexpr const char* kCameraStoppedText = "摄像头已停止，没有新的画面";
// Over the last picture: the camera was unplugged (not a box: it comes back by itself).
constexpr const char* kCameraDisconnectedText = "摄像头已断开连接，重新接上后画面会自动恢复";

// The message for a stream that would not start, by its cause (an errno) where the SDK
// tells one.
QString streamFailureText(std::optional<int> cause);

#endif // CAMERAMESSAGES_H
