// The messages the viewer shows the user go through this interface, so tests
// read them instead of closing message boxes.
#pragma once

#include <QString>

class QWidget;

class ViewerMessages {
public:
    virtual ~ViewerMessages() = default;
    virtual void Error(const QString& caption, const QString& text) = 0;
};

// Modal message boxes with one OK button over the given window.
class TMessageBoxes : public ViewerMessages {
public:
    explicit TMessageBoxes(QWidget* parent) : m_parent(parent) {}
    void Error(const QString& caption, const QString& text) override;

private:
    QWidget* m_parent;
};
