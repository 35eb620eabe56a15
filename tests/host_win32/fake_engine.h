#pragma once
// A stand-in UI engine behind the embedding contract: its view is a plain
// child window, its "frame" is a posted message (so, like the real engine,
// a frame never waits for a paint of the hidden window), and everything the
// host asks of it is written to one log that the tests read.
#include "engine/embedding.h"

#include <objbase.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::test {

struct FakeEngineOptions {
  bool createEngine = true;
  bool createView = true;
  // Close the top-level window as soon as the first frame was shown.
  bool closeAfterFirstFrame = false;
  // The library's entry point fails before the UI starts: the engine says so
  // and ends the loop with 1 instead of drawing a frame.
  bool entryPointFails = false;
};

struct FakeEngineLog {
  int controllersCreated = 0;
  int controllersReleased = 0;
  int width = 0, height = 0;
  engine::Project project;
  APTTYPE apartment = APTTYPE_CURRENT;
  bool apartmentKnown = false;
  std::vector<std::string> registeredPlugins;
  std::vector<UINT> offeredMessages;
  int offersWhileReleasing = 0;
  int fontReloads = 0;
  int framesDelivered = 0;
  bool visibleAfterFrame = false;
  bool quitPendingAtRelease = false;
};

inline FakeEngineLog& fakeLog() {
  static FakeEngineLog log;
  return log;
}

inline constexpr UINT kFakeFrameMessage = WM_APP + 1;

class FakeRegistrar : public PluginRegistrar {
 public:
  FakeRegistrar(std::string name, engine::View* view) : name(std::move(name)), view_(view) {}
  PluginRegistry& registry() override { return registry_; }
  engine::View* view() override { return view_; }
  void addTopLevelDelegate(TopLevelDelegate delegate) override { delegates.push_back(std::move(delegate)); }

  std::string name;
  std::vector<TopLevelDelegate> delegates;

 private:
  engine::View* view_;
  PluginRegistry registry_;
};

class FakeViewController : public engine::ViewController, public engine::Engine, public engine::View {
 public:
  FakeViewController(int width, int height, const engine::Project& project, FakeEngineOptions options)
      : options_(options) {
    FakeEngineLog& log = fakeLog();
    ++log.controllersCreated;
    log.width = width;
    log.height = height;
    log.project = project;
    APTTYPEQUALIFIER qualifier;
    log.apartmentKnown = SUCCEEDED(CoGetApartmentType(&log.apartment, &qualifier));
    if (options_.createView) {
      // Made as a child of the message-only parent, the way an engine keeps
      // its view until a host embeds it.
      window_ = CreateWindowExW(0, ViewClass(), L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
  }

  ~FakeViewController() override {
    FakeEngineLog& log = fakeLog();
    releasing_ = true;
    MSG quit;
    log.quitPendingAtRelease = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
    if (window_ != nullptr && IsWindow(window_)) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    ++log.controllersReleased;
  }

  engine::Engine* engine() override { return options_.createEngine ? this : nullptr; }
  engine::View* view() override { return window_ != nullptr ? this : nullptr; }
  engine::NativeWindow Window() const override { return window_; }

  std::optional<engine::MessageResult> OfferTopLevelMessage(const engine::TopLevelMessage& message) override {
    FakeEngineLog& log = fakeLog();
    if (releasing_) ++log.offersWhileReleasing;
    log.offeredMessages.push_back(message.message);
    for (auto& [name, registrar] : registrars_) {
      for (auto& delegate : registrar->delegates) {
        if (auto result = delegate(message)) return result;
      }
    }
    return std::nullopt;
  }
  void ReloadSystemFonts() override { ++fakeLog().fontReloads; }
  void SetNextFrameCallback(std::function<void()> callback) override { frameCallback_ = std::move(callback); }
  void ForceRedraw() override {
    if (window_ != nullptr) PostMessageW(window_, kFakeFrameMessage, 0, 0);
  }
  PluginRegistrar* RegistrarForPlugin(std::string_view name) override {
    auto& slot = registrars_[std::string(name)];
    if (!slot) slot = std::make_unique<FakeRegistrar>(std::string(name), this);
    return slot.get();
  }

 private:
  static const wchar_t* ViewClass() {
    static const wchar_t* name = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = &ViewProcedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"TavrelFakeEngineView";
      RegisterClassExW(&windowClass);
      return L"TavrelFakeEngineView";
    }();
    return name;
  }

  static LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<FakeViewController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kFakeFrameMessage && self != nullptr) {
      self->DeliverFrame();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void DeliverFrame() {
    FakeEngineLog& log = fakeLog();
    if (options_.entryPointFails) {
      std::fputs("Entry point failed.\n", stderr);
      PostQuitMessage(1);
      return;
    }
    ++log.framesDelivered;
    if (auto callback = std::move(frameCallback_)) {
      frameCallback_ = nullptr;
      callback();
    }
    HWND topLevel = GetAncestor(window_, GA_ROOT);
    log.visibleAfterFrame = IsWindowVisible(topLevel) != 0;
    if (options_.closeAfterFirstFrame) PostMessageW(topLevel, WM_CLOSE, 0, 0);
  }

  FakeEngineOptions options_;
  HWND window_ = nullptr;
  bool releasing_ = false;
  std::function<void()> frameCallback_;
  std::map<std::string, std::unique_ptr<FakeRegistrar>> registrars_;
};

inline engine::ViewControllerFactory FakeEngineFactory(FakeEngineOptions options = {}) {
  return [options](int width, int height, const engine::Project& project) {
    return std::make_unique<FakeViewController>(width, height, project, options);
  };
}

}  // namespace tavrel::test
