// Drives a running Shell from its own main loop: each step waits (polling,
// with one deadline for the whole script) until its condition holds, then
// acts. A script that does not finish in time fails the test and ends the
// loop with exit code 99.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/gtk/shell.hpp"

namespace tessavon::testing {

class ShellDriver {
 public:
  explicit ShellDriver(Shell& shell, std::chrono::seconds limit = std::chrono::seconds(60))
      : shell_(shell), deadline_(std::chrono::steady_clock::now() + limit) {}
  ~ShellDriver() {
    if (source_) g_source_remove(source_);
  }

  // Waits until `ready` holds, then runs `act`. Steps may be added while the
  // script runs (from an action), after those already there.
  ShellDriver& then(std::string what, std::function<bool()> ready, std::function<void()> act = {}) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
    return *this;
  }

  // Starts polling; call from the start-up hook or before Shell::run.
  void start() { source_ = g_timeout_add(10, &ShellDriver::tick, this); }

  bool finished() const { return next_ == steps_.size(); }

  // The value of a page expression as text ("" until first evaluated). Each
  // call starts a new evaluation when none is in flight.
  std::string eval(const std::string& expression) {
    auto& probe = probes_[expression];
    if (!probe) probe = std::make_shared<Probe>();
    if (!probe->in_flight && shell_.web_view()) {
      probe->in_flight = true;
      auto* keep = new std::shared_ptr<Probe>(probe);
      webkit_web_view_evaluate_javascript(
          shell_.web_view(), expression.c_str(), -1, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Probe>> p(static_cast<std::shared_ptr<Probe>*>(data));
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (value) {
              char* text = jsc_value_to_string(value);
              (*p)->value = text ? text : "";
              g_free(text);
              g_object_unref(value);
            }
            (*p)->in_flight = false;
          },
          keep);
    }
    return probe->value;
  }

  // Runs a script in the page, ignoring its value.
  void run_js(const std::string& script) {
    webkit_web_view_evaluate_javascript(shell_.web_view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  struct Probe {
    bool in_flight = false;
    std::string value;
  };

  static gboolean tick(gpointer data) {
    auto* self = static_cast<ShellDriver*>(data);
    while (self->next_ < self->steps_.size()) {
      if (std::chrono::steady_clock::now() > self->deadline_) {
        ADD_FAILURE() << "timed out waiting for: " << self->steps_[self->next_].what;
        self->source_ = 0;
        self->shell_.request_exit(99);
        return G_SOURCE_REMOVE;
      }
      if (!self->steps_[self->next_].ready()) return G_SOURCE_CONTINUE;
      // Moved out first: an action may add steps, which can move the list.
      auto act = std::move(self->steps_[self->next_].act);
      ++self->next_;
      if (act) act();
    }
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }

  Shell& shell_;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  guint source_ = 0;
  std::map<std::string, std::shared_ptr<Probe>> probes_;
};

// The page side of the invoke bridge, as the interface's own bundle speaks
// it, for test pages: window.t.invoke(cmd, args) answers a promise of the
// value (or rejects with the error value); window.t.listen(event, handler)
// subscribes through plugin:event|listen and answers a promise of the id;
// window.t.channel(id, handler) receives a channel's messages.
inline constexpr const char* kPageBridge = R"js((() => {
  if (window.t) return;
  const invoke = (cmd, args = {}) =>
    window.webkit.messageHandlers.ipc.postMessage({ cmd, args }).then((text) => {
      const answer = JSON.parse(text);
      if ("ok" in answer) return answer.ok;
      throw answer.err;
    });
  const events = new Map();
  const channels = new Map();
  window.addEventListener("tessavon:ipc", (e) => {
    const d = e.detail;
    if ("event" in d) for (const h of events.get(d.event) || []) h({ event: d.event, payload: d.payload });
    if ("channel" in d) for (const h of channels.get(d.channel) || []) h(d.message);
  });
  const listen = (event, handler) =>
    invoke("plugin:event|listen", { event }).then((id) => {
      if (!events.has(event)) events.set(event, []);
      events.get(event).push(handler);
      return id;
    });
  const channel = (id, handler) => {
    if (!channels.has(id)) channels.set(id, []);
    channels.get(id).push(handler);
  };
  const show = (p) => p.then((v) => "ok:" + JSON.stringify(v), (e) => "err:" + JSON.stringify(e));
  window.t = { invoke, listen, channel, show };
})();)js";

// The item of a menu with this label, or null.
inline GtkMenuItem* menu_item(GtkMenu* menu, const std::string& label) {
  GtkMenuItem* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    if (text && label == text) found = GTK_MENU_ITEM(l->data);
  }
  g_list_free(children);
  return found;
}

// The main window exists and is shown.
inline bool window_visible(Shell& shell) {
  return shell.main_window() && gtk_widget_get_visible(GTK_WIDGET(shell.main_window()));
}

// The page of the tessavon scheme (not the blank page before it) has loaded.
inline bool page_loaded(ShellDriver& driver) {
  return driver.eval("location.protocol + document.readyState") == "tessavon:complete";
}

}  // namespace tessavon::testing
