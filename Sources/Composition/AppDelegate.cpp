#include "Composition/AppDelegate.hpp"

#include <utility>

namespace norvane::Composition {

namespace {

AppDelegate::Hooks hooksOf(const std::shared_ptr<AppServices>& services) {
    const std::weak_ptr<AppServices> root = services;
    return AppDelegate::Hooks{.start =
                                  [root] {
                                      if (auto s = root.lock()) {
                                          s->start();
                                      }
                                  },
                              .stop =
                                  [root] {
                                      if (auto s = root.lock()) {
                                          s->stop();
                                      }
                                  },
                              .urlRouter = services->urlRouter()};
}

}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<AppServices> services,
                         std::shared_ptr<CoreTypes::MainQueue> mainQueue, Executor background)
    : AppDelegate(hooksOf(services), std::move(mainQueue), std::move(background)) {
    services_ = std::move(services);
}

AppDelegate::AppDelegate(Hooks hooks, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                         Executor background)
    : hooks_(std::move(hooks)), mainQueue_(std::move(mainQueue)), background_(std::move(background)) {}

void AppDelegate::applicationDidFinishLaunching() {
    mainQueue_->post(hooks_.start);
}

void AppDelegate::open(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        background_([router = hooks_.urlRouter, url] { (void)router.handle(url); });
    }
}

void AppDelegate::applicationWillTerminate() {
    if (std::exchange(terminated_, true)) {
        return;
    }
    hooks_.stop();
}

}  // namespace norvane::Composition
