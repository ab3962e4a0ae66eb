// The status line at the bottom of the main window: the one current state
// of the search and the link (SearchState), in the language in use. It
// paints its text itself, so that a new state never lays the window out
// again (no control moves), and its width follows the window, never the
// other way round: a long text is cut short at its end with an ellipsis,
// never in the middle of a port's name, and its whole text is the tool tip.
// A confirmation (a file saved or opened) takes the place of the state for
// a few seconds; a hint (why an action is not offered, while the pointer
// is on it) for as long as it is given. Assistive technology reads the whole text as the
// name of a status bar, and is told when it changes. At its right end it
// says how many settings of the window differ from the controller's.
#pragma once

#include "SearchState.h"

#include <QWidget>

class StatusLine : public QWidget
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    void setState(const SearchState &state);
    const SearchState &state() const { return current; }
    // The text of the state, whole, and as shown (maybe shortened).
    QString fullText() const { return full; }
    QString text() const { return shown; }
    // After a language switch: the state in the new language.
    void retranslate();
    // Says what has just been done ("Saved to …"), for ConfirmationMs.
    void showConfirmation(const QString &text);
    static constexpr int ConfirmationMs = 8000;
    // Shown instead of the state while not empty.
    void setHint(const QString &text);

    // `text` cut at its end to fit `width` with `metrics`, with an
    // ellipsis; a cut inside one of `names` goes before that name instead.
    static QString elide(
        const QString &text, const QStringList &names, const QFontMetrics &metrics, int width);
    // The settings that differ from the controller's; 0 says nothing.
    void setDifferences(int count);
    // The text at the right end, empty when nothing differs.
    QString differencesText() const { return differing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    SearchState current;
    QString confirmation;
    QString hint;
    class QTimer *confirmationTimer = nullptr;
    int differences = 0;
    QString differing;
    QString full;
    QString shown;
};
