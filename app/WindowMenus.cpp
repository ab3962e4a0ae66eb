/*
 * Builds the menu bar in two separate steps: BuildMenuBar places the actions, and retranslate()
 * gives menus and actions their texts and then their keys. The constructor makes the actions and
 * the bar but sets no texts, so retranslate() has to follow before the menus can be read. Actions
 * belong to the window and menus to the bar, which lets rebuild() throw the menus away and make
 * them anew while the actions, their shortcuts and their connections live on. The manual and About
 * are made afresh on each call, from the texts and the data folder of that moment.
 */
#include "WindowMenus.h"

#include "ControllerModels.h"
#include "FeatureTexts.h"
#include "Messages.h"
#include "Mnemonics.h"
#include "Version.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

QString windowText(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

QAction *addTo(QMenu *menu, QAction *action)
{
    if (action)
        menu->addAction(action);
    return action;
}

// Each menu's items get keys of their own.
void assignMnemonics(QMenu *menu)
{
    // Separators are left out of both lists, so that one index means the same action in each. The
    // loop at the end relies on assign() giving one text for each it was given, in the same order.
    QList<QAction *> items;
    QList<Mnemonics::Item> texts;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        items << action;
        texts << Mnemonics::Item { action->text(), true };
    }
    const QStringList marked = Mnemonics::assign(texts);
    for (int i = 0; i < items.size(); ++i)
        items[i]->setText(marked[i]);
}

} // namespace

void BuildMenuBar(const WindowMenus::Actions &actions, QMenuBar *bar)
{
    bar->clear();
    // clear() takes the menus off the bar but does not delete them, and a leftover "MFile" could
    // still be found by name in place of the new one. Only direct children are deleted here: a
    // submenu goes with its parent menu, and listing it too would delete it twice.
    qDeleteAll(bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    const auto menu = [bar](const char *name) {
        QMenu *created = bar->addMenu(QString());
        created->setObjectName(QLatin1String(name));
        created->setToolTipsVisible(true);
        return created;
    };

    QMenu *file = menu("MFile");
    addTo(file, actions.openFile);
    addTo(file, actions.saveFile);
    addTo(file, actions.saveProfile);
    addTo(file, actions.backups);
    file->addSeparator();
    addTo(file, actions.quit);

    QMenu *controller = menu("MController");
    addTo(controller, actions.read);
    addTo(controller, actions.write);
    addTo(controller, actions.undoLastSave);
    // The separator comes only with something to stand below it; either of the two actions is
    // enough.
    if (actions.undo || actions.redo)
        controller->addSeparator();
    addTo(controller, actions.undo);
    addTo(controller, actions.redo);

    QMenu *help = menu("MHelp");
    addTo(help, actions.manual);
    addTo(help, actions.supportReport);
    help->addSeparator();
    addTo(help, actions.about);
}

WindowMenus::WindowMenus(QWidget *window)
    : QObject(window)
    , menuBar(new QMenuBar(window))
    , openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , window(window)
{
    const auto action = [window](const char *name, const QKeySequence &keys = {}) {
        auto *created = new QAction(window);
        created->setObjectName(QLatin1String(name));
        created->setShortcut(keys);
        window->addAction(created);
        return created;
    };
    // The platform's standard keys; where a platform has none, the common one.
    const auto standard = [](QKeySequence::StandardKey key, const QKeySequence &otherwise) {
        // The first binding is the platform's preferred one. If the list for Quit is empty, for
        // example, the action gets Ctrl+Q.
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
        return bindings.isEmpty() ? otherwise : bindings.first();
    };
    actions.openFile = action("MIOpenFile", QKeySequence::Open);
    actions.saveFile = action("MISaveFile",
        standard(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)));
    actions.saveProfile = action("MISaveProfile");
    actions.backups = action("MIBackups");
    actions.quit
        = action("MIQuit", standard(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    // An explicit role lets macOS move the action to the application menu whatever its text;
    // otherwise Qt would guess from the wording, which changes with the language.
    actions.quit->setMenuRole(QAction::QuitRole);
    actions.read = action("MIRead", Qt::Key_F5);
    actions.write = action("MIWrite", QKeySequence(Qt::CTRL | Qt::Key_S));
    actions.manual = action("MIManual", standard(QKeySequence::HelpContents, Qt::Key_F1));
    actions.about = action("MIAbout");
    actions.about->setMenuRole(QAction::AboutRole);
    menuBar->setObjectName(QStringLiteral("MainMenu"));
    // The actions of other features are still null here and so are left out; they appear once they
    // are set and rebuild() is called.
    BuildMenuBar(actions, menuBar);
    connect(actions.manual, &QAction::triggered, this, &WindowMenus::showManual);
    connect(actions.about, &QAction::triggered, this, &WindowMenus::showAbout);
}

QMenu *WindowMenus::menu(const char *name) const
{
    return menuBar->findChild<QMenu *>(QLatin1String(name));
}

void WindowMenus::rebuild()
{
    // The new menus have no titles, so the texts must follow, with the captions kept from the last
    // retranslate(). The signal comes last, when texts and keys are final.
    BuildMenuBar(actions, menuBar);
    retranslate(readCaption, writeCaption);
    emit rebuilt();
}

void WindowMenus::retranslate(const QString &readCaption, const QString &writeCaption)
{
    // Kept for rebuild(), which has no captions of its own to give. It passes these very members,
    // so the assignments are then to themselves, which QString allows.
    this->readCaption = readCaption;
    this->writeCaption = writeCaption;
    menu("MFile")->setTitle(windowText("window.menu.file", "&File"));
    menu("MController")->setTitle(windowText("window.menu.controller", "&Controller"));
    menu("MHelp")->setTitle(windowText("window.menu.help", "&Help"));

    // The actions named here must not be null, unlike in BuildMenuBar. Those of other features get
    // no text here and keep the one they carry.
    actions.openFile->setText(FeatureTexts::text("files.button.open", "Open file…"));
    actions.saveFile->setText(FeatureTexts::text("files.button.save", "Save to file…"));
    actions.saveProfile->setText(windowText("window.action.saveProfile", "Save a profile…"));
    actions.backups->setText(FeatureTexts::text("files.button.backups", "Backups…"));
    actions.quit->setText(windowText("window.action.quit", "Quit"));
    actions.read->setText(readCaption);
    actions.write->setText(writeCaption);
    actions.manual->setText(windowText("window.action.manual", "User manual"));
    actions.about->setText(windowText("window.action.about", "About Quellin Configurator"));
    // This has to come after every setText() above: the keys are chosen from the finished texts,
    // and a later setText() would wipe the mark out.
    for (QMenu *each : menuBar->findChildren<QMenu *>())
        assignMnemonics(each);
}

void WindowMenus::showManual()
{
    // open() at the end returns at once, so the dialog must outlive this function; it deletes
    // itself when closed.
    auto *dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("ManualWindow"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ModelTitle() + QStringLiteral(" - ")
        + Mnemonics::strip(windowText("window.action.manual", "User manual")));
    auto *text = new QTextBrowser(dialog);
    text->setObjectName(QStringLiteral("ManualText"));
    text->setOpenExternalLinks(true);
    QStringList paragraphs;
    paragraphs << windowText("window.manual.find",
        "The program searches the computer's serial ports for the controller by itself and "
        "reads its settings as soon as it finds it; the line at the bottom of the window says "
        "what the search is doing.")
               << windowText("window.manual.edit",
                      "Change the settings in the window, then press \"Save\" (Ctrl+S): the "
                      "settings that differ from the controller's are written to it and read "
                      "back; when none differ, nothing is sent and the window says so. \"Read "
                      "the settings\" (F5) shows the controller's settings again.")
               << windowText("window.manual.files",
                      "\"Save to file…\" keeps the settings shown in a file, \"Open file…\" "
                      "shows those of a file; nothing is sent until you press \"Save\". A "
                      "profile keeps only the settings you choose.")
               << windowText("window.manual.backups",
                      "Before every save the program keeps the controller's settings as a "
                      "backup in its data folder; \"Backups…\" lists them, also when no "
                      "controller is connected.")
               << windowText("window.manual.keys",
                      "Alt and an underlined letter reach a control or a menu; Tab moves "
                      "through the controls in reading order.");
    QString html;
    // The texts are plain, so quotes and signs such as < are escaped before they are put between
    // the paragraph tags.
    for (const QString &paragraph : qAsConst(paragraphs))
        html += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>");
    text->setHtml(html);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog->resize(
        dialog->fontMetrics().averageCharWidth() * 70, dialog->fontMetrics().height() * 22);
    dialog->open();
}

void WindowMenus::showAbout()
{
    const QString folder = QDir::toNativeSeparators(dataFolder);
    QStringList lines;
    // The two Qt versions go into one arg() call, which fills both places in a single pass, so a %
    // in the first value cannot be taken for a place.
    lines << windowText("window.about.version", "Version %1").arg(ProgramVersion())
          << windowText("window.about.qt", "Built with Qt %1, running on Qt %2")
                 .arg(QLatin1String(QT_VERSION_STR), QLatin1String(qVersion()))
          << windowText("window.about.licence", "Licence: %1").arg(ProgramLicence())
          << windowText("window.about.data", "Backups and records are kept in %1").arg(folder);
    auto *box = new QDialog(window);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(
        Mnemonics::strip(windowText("window.action.about", "About Quellin Configurator")));
    auto *name = new QLabel(
        QStringLiteral("<b>%1</b>").arg(Messages::text(Msg::AppName).toHtmlEscaped()), box);
    auto *details = new QLabel(lines.join(QLatin1Char('\n')), box);
    details->setObjectName(QStringLiteral("AboutText"));
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
    QPushButton *open = buttons->addButton(
        windowText("window.about.openData", "Open the data folder"), QDialogButtonBox::ActionRole);
    open->setObjectName(QStringLiteral("BOpenDataFolder"));
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    // The box stays open: the folder opens beside it.
    connect(open, &QAbstractButton::clicked, this, [this] {
        // The folder may not exist before something has been kept in it; mkpath() creates it with
        // its parents and does nothing if it is there. The member is read at the click, in its
        // plain form, not the native one shown in the text.
        QDir().mkpath(dataFolder);
        openUrl(QUrl::fromLocalFile(dataFolder));
    });
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(name);
    layout->addWidget(details);
    layout->addWidget(buttons);
    box->open();
}
