#pragma once

#include "ImageButton.h"

namespace ufw {

// The question-mark image button that opens a help sheet.
class QuestionButton : public ImageButton {
    Q_OBJECT
public:
    explicit QuestionButton(QWidget* parent = nullptr);
};

} // namespace ufw
