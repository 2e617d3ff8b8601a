#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>

namespace clientpick::detail {

// What assistive technology reads of a part that a widget draws and that is no widget itself (a
// spin edit's button, a page tab, a grid's cell): an object without children, a child of its
// widget's interface, valid while that widget lives.
class PartAccessible : public QAccessibleInterface {
public:
    explicit PartAccessible(QWidget* owner)
        : m_owner(owner)
    {
    }

    bool isValid() const override { return !m_owner.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override { }

protected:
    // The widget that draws the part; null once it is gone.
    QWidget* Owner() const { return m_owner.data(); }

private:
    QPointer<QWidget> m_owner;
};

} // namespace clientpick::detail
