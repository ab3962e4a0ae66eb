// A question of the window: what would happen, the details below it (what it
// would change, in the window's words) and a row of answers. It takes the
// size its text needs up to a share of the screen, beyond which the text
// scrolls; it can be resized, its text selected and copied (Ctrl+C copies
// the whole question when nothing is selected), and every answer has a
// mnemonic of its own. It opens window-modal without a nested event loop and
// frees itself once answered.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>

class QLabel;
class QPushButton;
class QScrollArea;

class QuestionWindow : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { Question, Warning };
    QuestionWindow(Kind kind, const QString &text, const QString &details, QWidget *parent);

    // An answer in the window's own words, or one of the standard ones.
    QPushButton *addAnswer(
        const QString &text, QDialogButtonBox::ButtonRole role, const QString &name);
    QPushButton *addAnswer(QDialogButtonBox::StandardButton standard, const QString &name);
    // Enter's answer; none: Enter answers nothing, the user has to choose.
    void setDefaultAnswer(QPushButton *answer);
    // Escape's and the close button's answer.
    void setEscapeAnswer(QPushButton *answer);
    // Marks the answers, sizes the window to its text and opens it.
    void ask();

    QString text() const;
    QString details() const;
    QDialogButtonBox *answers() const { return buttons; }
    QPushButton *defaultAnswer() const { return defaultButton; }
    // The window's size for its text.
    QSize fittingSize() const;

signals:
    // `answer`: the button pressed, or Escape's answer.
    void answered(QPushButton *answer);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void copyText();

    QLabel *textLabel;
    QLabel *detailsLabel;
    QScrollArea *scroll;
    QDialogButtonBox *buttons;
    QPushButton *defaultButton = nullptr;
    QPushButton *escapeButton = nullptr;
    QPushButton *chosen = nullptr;
};
