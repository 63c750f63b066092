#include "ui/AccessibleItem.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace zelvo::ui {

namespace {

// The password mask of a field shown to a screen reader: one dot per
// character, as native toolkits read it out.
constexpr char16_t kMask = u'\u25CF';

class AccessibleItem : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    // Qt Quick Controls 6.4 put their own role over Accessible.role once a
    // screen reader is there; a control that is read as something else
    // (a chip as a check box) says so in `screenReaderRole`.
    QAccessible::Role role() const override
    {
        bool ok = false;
        const int r = item()->property("screenReaderRole").toInt(&ok);
        return ok && r > 0 ? static_cast<QAccessible::Role>(r) : QAccessibleQuickItem::role();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleQuickItem::state();
        if (!item()->isEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        if (secret())
            s.passwordEdit = true;
        if (role() == QAccessible::CheckBox)
            s.checkable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // Every way into the field's text (value, ranges, offsets, the
        // character count) comes through here.
        if (t == QAccessible::Value && secret())
            return QString(item()->property("length").toInt(), QChar(kMask));
        // Qt drops the given name of a password field; ours names it by its
        // caption (see Box.qml).
        if (t == QAccessible::Name && secret()) {
            const QString caption = item()->property("caption").toString();
            if (!caption.isEmpty())
                return caption;
        }
        return QAccessibleQuickItem::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleQuickItem::actionNames();
        if (clickable() && !names.contains(QAccessibleActionInterface::pressAction()))
            names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (!item()->isEnabled() && name != QAccessibleActionInterface::setFocusAction())
            return;
        const bool press = name == QAccessibleActionInterface::pressAction();
        const bool toggle = name == QAccessibleActionInterface::toggleAction();
        if (press || toggle) {
            // A handler of the item's own (Accessible.onPressAction) first;
            // else a button of Qt's (a dialog's, a chooser's entry) is
            // clicked, which Qt 6.4 itself does not do.
            QQuickAccessibleAttached* attached = QQuickAccessibleAttached::attachedProperties(item());
            if (attached && attached->doAction(name))
                return;
            if (clickable()) {
                QMetaObject::invokeMethod(item(), "clicked");
                return;
            }
        }
        QAccessibleQuickItem::doAction(name);
    }

protected:
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Qt 6.4 gives a value only to sliders and the like; our progress
        // bar sets value, minimumValue and maximumValue.
        if (t == QAccessible::ValueInterface && role() == QAccessible::ProgressBar)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleQuickItem::interface_cast(t);
    }

private:
    // A button of Qt Quick Controls (any AbstractButton: delegates too),
    // which Press clicks by its clicked signal (6.4 has no click()).
    bool clickable() const
    {
        return item()->inherits("QQuickAbstractButton") && item()->metaObject()->indexOfSignal("clicked()") >= 0;
    }

    bool secret() const
    {
        // TextInput.Normal is 0; Password, NoEcho and PasswordEchoOnEdit hide.
        const QVariant echo = item()->property("echoMode");
        return echo.isValid() && echo.toInt() != 0;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QQuickItem"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}

} // namespace

void installAccessibleItems()
{
    // Factories are asked newest first: ours goes (back) to the front.
    QAccessible::removeFactory(factory);
    QAccessible::installFactory(factory);
}

} // namespace zelvo::ui
