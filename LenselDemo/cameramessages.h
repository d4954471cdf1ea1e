#ifndef CAMERAMESSAGES_H
#define CAMERAMESSAGES_H

// What the capture window tells the user about the camera, in one place.

// Start-up: the SDK lists no camera.
constexpr const char* kNoCameraText = "请正确连接扫描仪！";
// Start-up: every camera listed is refused for lack of USB permission.
constexpr const char* kNoAccessText = "请检查USB权限，请执行 sudo chmod 777 -R /dev/bus/usb";
// Cameras are listed and may be opened, but none gives a picture (in use by another
// program, say); also when a camera chosen in the settings window gives none.
constexpr const char* kNoStreamText = "摄像头无法启动，它可能正被其他程序使用。请关闭该程序后重试。";

// Over the live picture: frames came, then none for a second.
constexpr const char* kCameraStoppedText = "摄像头已停止，没有新的画面";

#endif // CAMERAMESSAGES_H
