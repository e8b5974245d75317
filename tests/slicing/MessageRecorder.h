#pragma once
// Records every message box shown while it lives, instead of blocking on a modal box.

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "controls/Forms.h"

class MessageRecorder {
 public:
  // onMessage, if given, runs as each text arrives (to look at state at that moment).
  explicit MessageRecorder(std::function<void(const QString&)> onMessage = {})
      : previous_(SetMessageHook([this, onMessage = std::move(onMessage)](const QString& text) {
          texts_.append(text);
          if (onMessage) onMessage(text);
        })) {}
  ~MessageRecorder() { SetMessageHook(std::move(previous_)); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  const QStringList& Texts() const { return texts_; }

 private:
  QStringList texts_;
  TMessageHook previous_;
};
