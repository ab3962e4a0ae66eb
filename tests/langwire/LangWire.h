// Test helpers for the language switch on the real main window: choosing a
// language as a user does, the texts a window shows, and a scratch working
// directory for the "lang" folder.
#pragma once

#include "AppWindows.h"
#include "Mnemonics.h"
#include "TemporaryWorkingDirectory.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QTest>

// A text as the catalogs have it: without the window's mnemonic, and a hint
// without the reason the window adds to it on a line of its own.
inline QString plain(const QString &text)
{
    return Mnemonics::strip(text).section(QLatin1Char('\n'), 0, 0);
}

enum LanguageIndex { English = 0, French = 1, Polish = 2, Spanish = 3, German = 4 };

// Opens the drop-down list of `box`, moves to item `index` and presses Enter,
// as a user does; choosing the item already selected counts as a choice too.
// Check QTest::currentTestFailed() after it.
inline void chooseItem(QComboBox *box, int index)
{
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    list->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentIndex(), index);
}

// Every text the window shows, one line each ("BWrite.text=Save"): title,
// captions, hints, menu items and list items. Comparing two of these shows
// whether anything changed.
inline QStringList shownTexts(QWidget *window)
{
    QStringList texts;
    texts << QStringLiteral("title=") + window->windowTitle();
    for (QObject *object : window->findChildren<QObject *>()) {
        const QString name = object->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            texts << name + QStringLiteral(".text=") + button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(object))
            texts << name + QStringLiteral(".title=") + group->title();
        else if (auto *label = qobject_cast<QLabel *>(object))
            texts << name + QStringLiteral(".text=") + label->text();
        else if (auto *action = qobject_cast<QAction *>(object))
            texts << name + QStringLiteral(".text=") + action->text();
        if (auto *box = qobject_cast<QComboBox *>(object)) {
            for (int i = 0; i < box->count(); ++i)
                texts << name + QStringLiteral(".item") + QString::number(i) + QLatin1Char('=')
                        + box->itemText(i);
            texts << name + QStringLiteral(".index=") + QString::number(box->currentIndex());
        }
        if (auto *widget = qobject_cast<QWidget *>(object); widget && !widget->toolTip().isEmpty())
            texts << name + QStringLiteral(".hint=") + widget->toolTip();
    }
    texts.sort();
    return texts;
}

// The items of a combo box, in order.
inline QStringList itemTexts(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}
