// A window that records what the core and the server ask of it. Constructing
// one installs it; it then receives the server's consoleMsg lines too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/window_ops.h"

class RecordingWindow : public WindowOperations {
  public:
    RecordingWindow() { Form1Instance::setTheInstance(this); }
    ~RecordingWindow() override {
        if (Form1Instance::theInstance() == this) Form1Instance::setTheInstance(nullptr);
    }

    void msgTxt(const char* msg) override {
        log.emplace_back(msg);
        calls.push_back("msgTxt:" + std::string(msg));
    }
    void setStatusLabel(const char* lab, int32_t colorCode) override {
        statusText = lab;
        statusColor = colorCode;
        calls.push_back("setStatusLabel:" + std::string(lab) + ":" + std::to_string(colorCode));
    }
    void setTuioLabel(const char* lab, int32_t colorCode) override {
        tuioText = lab;
        tuioColor = colorCode;
        calls.push_back("setTuioLabel:" + std::string(lab) + ":" + std::to_string(colorCode));
    }
    void modifyListenButton(bool flag) override {
        listenEnabled = flag;
        calls.push_back(std::string("modifyListenButton:") + (flag ? "1" : "0"));
    }
    void modifyCloseServerButton(bool flag) override {
        closeServerEnabled = flag;
        calls.push_back(std::string("modifyCloseServerButton:") + (flag ? "1" : "0"));
    }
    void modifyConnectTuioButton(bool flag) override {
        connectTuioEnabled = flag;
        calls.push_back(std::string("modifyConnectTuioButton:") + (flag ? "1" : "0"));
    }
    void fake_listenButtonClick() override {
        calls.push_back("fake_listenButtonClick");
        if (onFakeListen) onFakeListen();
    }
    void fake_connect_to_tuio_button_click() override {
        calls.push_back("fake_connect_to_tuio_button_click");
        if (onFakeConnect) onFakeConnect();
    }

    // Log lines recorded since the last call, which clears them.
    std::vector<std::string> takeLog() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    std::vector<std::string> log;    // every msgTxt / consoleMsg line, in order
    std::vector<std::string> calls;  // every operation, in order
    std::string statusText = "not listening";
    int32_t statusColor = 0;
    std::string tuioText = "Not connected";
    int32_t tuioColor = 0;
    bool listenEnabled = true;
    bool closeServerEnabled = false;
    bool connectTuioEnabled = true;
    std::function<void()> onFakeListen;   // what the "Listen" click should do
    std::function<void()> onFakeConnect;  // what the "Connect" click should do
};
