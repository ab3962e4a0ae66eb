#include "MainWindow.h"

#include "ControllerModels.h"
#include "DifferenceMarkers.h"
#include "EditHistory.h"
#include "EditsQuestion.h"
#include "FeatureTexts.h"
#include "Localizer.h"
#include "MessageWindow.h"
#include "Messages.h"
#include "Mnemonics.h"
#include "QuestionWindow.h"
#include "RecordMessages.h"
#include "RepaintPacer.h"
#include "SettingsBinding.h"
#include "SettingsControls.h"
#include "SettingsDocument.h"
#include "SettingsFileActions.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "SettingsRules.h"
#include "StatusLine.h"
#include "Version.h"
#include "WaitWindow.h"
#include "WindowMenus.h"
#include "WireRing.h"
#include "ui_main.h"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>

MainWindow *theMainWindow = nullptr;

// The logo lives in the library's resources; a static library has to
// register them itself.
static void initAppResources()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(ThreadFactory makeSearchThread, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MainWindow>())
    , TClose(new QTimer(this))
    , wireRing(std::make_unique<WireRing>())
    , makeSearchThread(std::move(makeSearchThread))
{
    initAppResources();
    // From the first probe on, before the session starts.
    WireLog::addSink(wireRing.get());
    supportAction = new QAction(this);
    supportAction->setObjectName(QStringLiteral("MISupportReport"));
    supportAction->setText(FeatureTexts::text("support.action", "Save a support report…"));
    connect(supportAction, &QAction::triggered, this, &MainWindow::saveSupportReport);
    ui->setupUi(this);
    // Below the settings, which scroll, up to the logo in the bottom-right
    // corner: the status line stays in sight whatever the window's size. Both
    // stay out of the layout, in a strip of their own along the bottom edge.
    statusLine = new StatusLine(this);
    Controls = new SettingsControls(this, ::ControllerModel);
    Form = std::make_unique<SettingsForm>(*Controls, ::ControllerModel);
    Document = new SettingsDocument(::ControllerModel, this);
    Binding = new SettingsBinding(
        *Controls, *Form, *Document, [this] { return DocumentLayout(); }, this);
    History = new EditHistory(*Binding, this);
    UndoLastSaveAction = new QAction(this);
    UndoLastSaveAction->setObjectName(QStringLiteral("ActionUndoLastSave"));
    UndoLastSaveAction->setText(FeatureTexts::text("document.undoSave", "Undo the last save"));
    UndoLastSaveAction->setEnabled(false);
    addAction(UndoLastSaveAction);
    connect(UndoLastSaveAction, &QAction::triggered, this, &MainWindow::UndoLastSave);
    FileActions = new SettingsFileActions(
        { this, ui.get(), Form.get(), [this](const QString &text) { ShowError(text); },
            [this] { return serialShown ? SerialNumber : QString(); },
            [this] { return layoutShown; }, [this] { return Controls->WorkTimeMinutes; }, Binding },
        SettingsArchive(), this);
    Differences = new DifferenceMarkers({ this, Controls, Document, &Binding->bindings() }, this);
    connect(Differences, &DifferenceMarkers::countChanged, statusLine, &StatusLine::setDifferences);
    Menus = new WindowMenus(this);
    Menus->dataFolder = FileActions->Archive().root();
    ui->WindowLayout->setMenuBar(Menus->menuBar);
    Menus->actions.undoLastSave = UndoLastSaveAction;
    Menus->actions.undo = History->undoAction();
    Menus->actions.redo = History->redoAction();
    Menus->actions.supportReport = supportAction;
    Menus->rebuild();
    BindActions();
    SetTabOrder();

    QFont windowFont = font();
    windowFont.setPixelSize(16);
    setFont(windowFont);
    ui->WindowLayout->addSpacing(
        qMax(ui->Image1->height(), statusLine->sizeHint().height()) + 4 + BottomStripGap);
    // A double click on the settings' own background is one on the window's.
    ui->SettingsArea->installEventFilter(this);

    ui->Image1->setPixmap(
        QPixmap(QStringLiteral(":/logo.png"))
            .scaled(ui->Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    connect(ui->GBCurrents, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { ui->PopupMenu1->popup(ui->GBCurrents->mapToGlobal(at)); });

    // The small controls first (the buttons show at once what a click did),
    // then the group boxes, each about a fifth of the window.
    repaints = new RepaintPacer(
        { { ui->Panel1, ui->CBDisableSOS, ui->CBOnlyNaviLights, ui->CBTailLight1, ui->CBTailLight2,
              ui->CBAutoStart, ui->CBLang, ui->LWorkTime, ui->CBGroundConnected,
              FileActions->BOpenFile, FileActions->BSaveFile, FileActions->BBackups },
            { ui->GBAutoOff }, { ui->GBFreq1Prog }, { ui->GBAccel }, { ui->GBCurrents } },
        this);

    TClose->setObjectName(QStringLiteral("TClose"));
    TClose->setInterval(100);
    connect(TClose, &QTimer::timeout, this, &MainWindow::TCloseTimer);
    connect(ui->BRead, &QPushButton::clicked, this, &MainWindow::BReadClick);
    connect(ui->BWrite, &QPushButton::clicked, this, &MainWindow::BWriteClick);

    FormCreate();
    // The controls' start-up state is the document's first.
    Document->load(Binding->shown(), SettingsDocument::Origin::Blank);
    UpdateUndoLastSave();
}

QAction *MainWindow::undoAction() const
{
    return History->undoAction();
}

QAction *MainWindow::redoAction() const
{
    return History->redoAction();
}

void MainWindow::UpdateUndoLastSave()
{
    const bool saved = lastSaveGeneration == connectionGeneration && !blockBeforeLastSave.isEmpty();
    const bool linked = serialShown && Session && Session->isLinkActive();
    UndoLastSaveAction->setEnabled(!exchangeShown && saved && linked);
    // Why it is not offered: no controller, or no save of this connection.
    QString why = UnavailableReason();
    if (why.isEmpty() && !saved)
        why = FeatureTexts::text(
            "document.undoSave.none", "There is no save of this connection to undo.");
    UndoLastSaveAction->setToolTip(why);
    UndoLastSaveAction->setStatusTip(why);
}

void MainWindow::UndoLastSave()
{
    if (ExchangeRunning())
        return;
    if (lastSaveGeneration != connectionGeneration || blockBeforeLastSave.isEmpty()) {
        ShowError(FeatureTexts::text(
            "document.undoSave.none", "There is no save of this connection to undo."));
        return;
    }
    QStringList changes
        = SettingsDocument::changeLines(Document->controller(), blockBeforeLastSave);
    if (!changes.isEmpty())
        changes.prepend(FeatureTexts::text(
            "document.undoSave.changes", "It would change (controller now -> before the save):"));
    // The window then shows what it writes back: edits saved nowhere go.
    Binding->takeEdits();
    if (Document->hasUnsavedEdits())
        changes << QString()
                << FeatureTexts::text("document.undoSave.edits",
                       "Your edits that are saved nowhere are replaced too:")
                << Document->unsavedLines();
    const int asked = connectionGeneration;
    auto *box = new QuestionWindow(QuestionWindow::Kind::Question,
        FeatureTexts::text("document.undoSave.question",
            "Write back to the controller the settings it had before the last save?"),
        changes.join(QLatin1Char('\n')), this);
    box->setObjectName(QStringLiteral("UndoLastSaveQuestion"));
    QPushButton *cancel = box->addAnswer(QDialogButtonBox::Cancel, QStringLiteral("Cancel"));
    QPushButton *write
        = box->addAnswer(FeatureTexts::text("document.undoSave.write", "Write them back"),
            QDialogButtonBox::AcceptRole, QStringLiteral("WriteBack"));
    box->setDefaultAnswer(cancel);
    box->setEscapeAnswer(cancel);
    connect(box, &QuestionWindow::answered, this, [this, write, asked](QPushButton *answer) {
        if (answer != write || asked != connectionGeneration || !Session->isLinkActive())
            return;
        // The controller's bytes as they were, also those the window
        // cannot show; saved like any other settings, with a backup first.
        ShowBlock(blockBeforeLastSave, true);
        BWriteClick();
    });
    box->ask();
}

int MainWindow::DocumentLayout() const
{
    return FileActions ? FileActions->LayoutForSave() : (layoutShown > 0 ? layoutShown : 2);
}

MainWindow::~MainWindow()
{
    // The session stops before the controls it reports to go.
    delete Session;
    Session = nullptr;
    WireLog::removeSink(wireRing.get());
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void MainWindow::FormCreate()
{
    ControllerModel = ::ControllerModel;

    // The optional controls of this model and its current ranges.
    ui->Memo1->hide();
    ui->CBGroundConnected->hide();
    ui->GBCurrents->hide();
    ui->CBOnlyNaviLights->hide();
    const ControllerModelInfo &model = modelInfo(ControllerModel);
    ui->GBCurrents->setVisible(model.showCurrents);
    ui->CBOnlyNaviLights->setVisible(model.showOnlyNaviLights);
    CurrentMin = model.currentMin;
    CurrentMax = model.currentMax;

    setWindowTitle(TitleText());

    // The item index is the index into the language codes; nothing is
    // selected until a language is chosen. `activated` also comes when the
    // user picks the language already selected, which applies it again.
    localizer = new Localizer(this);
    Localizer::FillLanguageBox(ui->CBLang);
    connect(ui->CBLang, &QComboBox::activated, this, &MainWindow::CBLangChange);

    SelectStartLanguage();
    PrepareSettingControls();
    Menus->retranslate(Mnemonics::strip(ui->BRead->text()), Mnemonics::strip(ui->BWrite->text()));
    ApplyMnemonics();
    RetranslateShell();
    UpdateActions();

    // The settings code has bound the radio-button lists already.
    AutoOffButtons = Controls->autoOffButtons;
    AccelButtons = Controls->accelButtons;
    DataRateButtons = Controls->dataRateButtons;
    HPFButtons = Controls->hpfButtons;
    Freq1Buttons = Controls->freq1Buttons;
    // Radio buttons without a group of their own belong with every radio
    // button inside their parent, nested ones included: the modes would
    // share one group with the filter choices of the panel below them, and a
    // click on the checked mode would uncheck it. They get a group of their own.
    auto *accelGroup = new QButtonGroup(this);
    for (QRadioButton *button : qAsConst(AccelButtons))
        accelGroup->addButton(button);

    // Radio buttons need no double buffering of their own: Qt paints every
    // widget through the window's backing store.

    ControllerSession::Options options;
    options.modelKind = ControllerModel;
    options.makeSearchThread = makeSearchThread;
    Session = new ControllerSession(options);
    // Status and log texts are diagnostics that the window does not keep.
    // The session's signals are queued from its thread: each is handled in
    // a turn of the event loop of its own, in the order they were sent.
    connect(Session, &ControllerSession::found, this,
        [this](const QString &, const QString &reply) { SessionFound(reply); });
    connect(Session, &ControllerSession::connected, this, &MainWindow::SessionConnected);
    connect(Session, &ControllerSession::progress, this, &MainWindow::SessionProgress);
    connect(
        Session, &ControllerSession::exchangeStarted, this, &MainWindow::SessionExchangeStarted);
    connect(
        Session, &ControllerSession::exchangeFinished, this, &MainWindow::SessionExchangeFinished);
    connect(Session, &ControllerSession::unfinishedSave, this, &MainWindow::SessionUnfinishedSave);
    connect(Session, &ControllerSession::pendingRecordTrouble, this,
        [this](
            const PendingRecordTrouble &trouble) { ShowError(RecordMessages::trouble(trouble)); });
    connect(Session, &ControllerSession::settingsRead, this, &MainWindow::SessionSettingsRead);
    connect(
        Session, &ControllerSession::settingsPartlyRead, this, &MainWindow::SessionSettingsRead);
    connect(Session, &ControllerSession::writeFinished, this, &MainWindow::SessionWriteFinished);
    connect(Session, &ControllerSession::errorOccurred, this, &MainWindow::SessionError);
    connect(Session, &ControllerSession::linkLost, this, &MainWindow::SessionDisconnected);
    connect(Session, &ControllerSession::refused, this,
        [this](const QString &, int) { SessionDisconnected(); });
    connect(Session, &ControllerSession::stopped, this, [this] {
        if (closing)
            FinishClose();
    });
    // The status line shows the one current state, as it comes: also while
    // a message waits to be closed.
    connect(Session, &ControllerSession::searchState, statusLine, &StatusLine::setState);
    connect(Session, &ControllerSession::connected, statusLine, [this](const ControllerInfo &info) {
        statusLine->setState(SearchState {
            SearchState::Connected, info.port, {}, info.versionReply, info.serialNumber });
    });
    connect(Session, &ControllerSession::searchState, this,
        [this](const SearchState &state) { support.see(state); });
    connect(Session, &ControllerSession::connected, this, [this](const ControllerInfo &info) {
        support.see(SearchState {
            SearchState::Connected, info.port, {}, info.versionReply, info.serialNumber });
    });
    Session->start();
}

void MainWindow::SelectStartLanguage()
{
    // From the system's language; none of ours leaves the window English.
    const int index = Localizer::StartupIndex();
    if (index >= 0) {
        ui->CBLang->setCurrentIndex(index);
        CBLangChange();
    }
}

void MainWindow::CBLangChange()
{
    localizer->apply(ui->CBLang->currentIndex(), this);
    // The texts the program builds itself, in the new language; the title
    // keeps the connection it shows.
    setWindowTitle(TitleText());
    Controls->ShowWorkTime();
    Localizer::RenameLanguageItems(ui->CBLang);
    statusLine->retranslate();
    supportAction->setText(FeatureTexts::text("support.action", "Save a support report…"));
    Controls->CBDisableSOSChange(nullptr);
    Controls->SetupThresholdLabel();
    Controls->SetupCurrentBars();
    FileActions->Retranslate();
    Differences->refresh();
    History->retranslate();
    UndoLastSaveAction->setText(FeatureTexts::text("document.undoSave", "Undo the last save"));
    UpdateUndoLastSave();
    Menus->retranslate(Mnemonics::strip(ui->BRead->text()), Mnemonics::strip(ui->BWrite->text()));
    ApplyMnemonics();
    RetranslateShell();
    UpdateActions();
}

void MainWindow::BindActions()
{
    const WindowMenus::Actions &actions = Menus->actions;
    connect(actions.openFile, &QAction::triggered, FileActions, &SettingsFileActions::OpenFile);
    connect(actions.saveFile, &QAction::triggered, FileActions, &SettingsFileActions::SaveToFile);
    connect(
        actions.saveProfile, &QAction::triggered, FileActions, &SettingsFileActions::SaveProfile);
    connect(actions.backups, &QAction::triggered, FileActions, &SettingsFileActions::ShowBackups);
    connect(actions.quit, &QAction::triggered, this, &QWidget::close);
    connect(actions.read, &QAction::triggered, this, &MainWindow::BReadClick);
    connect(actions.write, &QAction::triggered, this, &MainWindow::BWriteClick);
    connect(Menus, &WindowMenus::rebuilt, this, [this] {
        ApplyMnemonics();
        UpdateActions();
    });
    connect(FileActions, &SettingsFileActions::fileSaved, this, &MainWindow::ConfirmSaved);
    connect(FileActions, &SettingsFileActions::fileOpened, this, &MainWindow::ConfirmOpened);
}

QString MainWindow::UnavailableReason() const
{
    return serialShown ? QString()
                       : FeatureTexts::text("window.noController", "No controller connected");
}

void MainWindow::setControlEnabled(QWidget *control, bool enabled)
{
    for (auto &locked : lockedControls)
        if (locked.first == control) {
            locked.second = enabled;
            return;
        }
    control->setEnabled(enabled);
}

void MainWindow::UpdateActions()
{
    if (!Menus)
        return;
    const WindowMenus::Actions &actions = Menus->actions;
    const QString reason = UnavailableReason();
    const bool free = !exchangeShown;
    const QList<QPair<QPushButton *, QAction *>> controllerActions
        = { { ui->BRead, actions.read }, { ui->BWrite, actions.write } };
    for (const auto &[button, action] : controllerActions) {
        // A hint that a language switch has replaced is the new base.
        if (button->toolTip() != hintsShown.value(button))
            baseHints[button] = button->toolTip();
        const QString base = baseHints.value(button);
        const QString hint = reason.isEmpty() ? base
            : base.isEmpty()                  ? reason
                                              : base + QLatin1Char('\n') + reason;
        button->setToolTip(hint);
        hintsShown[button] = hint;
        button->setStatusTip(reason);
        setControlEnabled(button, reason.isEmpty());
        action->setEnabled(free && reason.isEmpty());
        action->setToolTip(hint);
        action->setStatusTip(reason);
    }
    // "Undo the last save" needs a save of this connection to undo, too.
    UpdateUndoLastSave();
    // Files and backups work without a controller.
    for (QAction *action :
        { actions.openFile, actions.saveFile, actions.saveProfile, actions.backups })
        action->setEnabled(free);
}

void MainWindow::ApplyMnemonics()
{
    // In order of priority: the menus, the buttons, the groups, the check
    // boxes, the labels of the lists. Hidden controls take no key.
    struct Target {
        QObject *object;
        const char *property;
        bool keepMark;
    };
    QList<Target> targets;
    for (QAction *menu : Menus->menuBar->actions())
        targets.append({ menu, "text", true });
    for (QWidget *button : { static_cast<QWidget *>(ui->BRead), static_cast<QWidget *>(ui->BWrite),
             static_cast<QWidget *>(FileActions->BOpenFile),
             static_cast<QWidget *>(FileActions->BSaveFile),
             static_cast<QWidget *>(FileActions->BBackups) })
        targets.append({ button, "text", false });
    for (QWidget *group : { ui->GBAutoOff, ui->GBFreq1Prog, ui->GBAccel, ui->GBSens, ui->GBDataRate,
             ui->GBHPF, ui->GBCurrents })
        if (!group->isHidden())
            targets.append({ group, "title", false });
    for (QWidget *box : { ui->CBDisableSOS, ui->CBOnlyNaviLights, ui->CBTailLight1,
             ui->CBTailLight2, ui->CBHPF, ui->CBGroundConnected })
        if (!box->isHidden())
            targets.append({ box, "text", false });
    ui->LAutoStart->setBuddy(ui->CBAutoStart);
    ui->LLang->setBuddy(ui->CBLang);
    targets.append({ ui->LAutoStart, "text", false });
    targets.append({ ui->LLang, "text", false });

    QList<Mnemonics::Item> items;
    for (const Target &target : qAsConst(targets))
        items.append({ target.object->property(target.property).toString(), target.keepMark });
    const QStringList marked = Mnemonics::assign(items);
    for (int i = 0; i < targets.size(); ++i)
        targets[i].object->setProperty(targets[i].property, marked[i]);
}

void MainWindow::SetTabOrder()
{
    // The scroll area itself takes no focus: the controls in it do.
    ui->SettingsScroll->setFocusPolicy(Qt::NoFocus);
    const QList<QWidget *> order = { // The left column, top to bottom.
        ui->RBAutoOffOff, ui->RB105, ui->RB110, ui->RB135, ui->RB220, ui->RBAutoOffCustom,
        ui->EValue, ui->RB43min, ui->RB50min, ui->RB55min, ui->CBDisableSOS, ui->CBOnlyNaviLights,
        ui->CBTailLight1, ui->CBTailLight2, ui->CBAutoStart, ui->CBLang, ui->CBGroundConnected,
        // The right column.
        ui->RBAccelOff, ui->RBHighSens, ui->RBMidSens, ui->RBLowSens, ui->RBAccelCustom,
        ui->TrackBar1, ui->DR50, ui->DR100, ui->DR400, ui->DR1000, ui->CBHPF, ui->RBHPc0,
        ui->RBHPc1, ui->RBHPc2, ui->RBHPc3, ui->TB1, ui->TB2, ui->TB3,
        // The buttons.
        ui->BRead, ui->BWrite, FileActions->BOpenFile, FileActions->BSaveFile, FileActions->BBackups
    };
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

bool MainWindow::focusNextPrevChild(bool next)
{
    QWidget *from = focusWidget();
    const bool moved = QWidget::focusNextPrevChild(next);
    // The exclusive radio button checked among `radio`'s siblings.
    const auto checkedBeside = [](QRadioButton *radio) -> QRadioButton * {
        if (!radio->autoExclusive() || !radio->parentWidget())
            return nullptr;
        for (QRadioButton *sibling : radio->parentWidget()->findChildren<QRadioButton *>(
                 QString(), Qt::FindDirectChildrenOnly))
            if (sibling->isChecked() && sibling->autoExclusive())
                return sibling;
        return nullptr;
    };
    auto *radio = qobject_cast<QRadioButton *>(focusWidget());
    if (moved && radio && !radio->isChecked()) {
        if (QRadioButton *checked = checkedBeside(radio)) {
            auto *left = qobject_cast<QRadioButton *>(from);
            if (left && left->parentWidget() == radio->parentWidget())
                QWidget::focusNextPrevChild(next); // leaving the group backwards
            else
                checked->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
    }
    if (QWidget *now = focusWidget(); now && ui->SettingsArea->isAncestorOf(now))
        ui->SettingsScroll->ensureWidgetVisible(now);
    return moved;
}

void MainWindow::RetranslateShell()
{
    const auto tip
        = [](const char *id, const char *english) { return FeatureTexts::text(id, english); };
    const struct {
        QList<QWidget *> controls;
        QString text;
    } tips[] = {
        { { ui->GBAutoOff },
            tip("window.tip.autoOff",
                "Switches the controller off when the battery voltage falls below the chosen "
                "value, in volts.") },
        { { ui->EValue },
            tip("window.tip.voltage",
                "The voltage at which the controller switches off, in volts (0: never).") },
        { { ui->GBAccel },
            tip("window.tip.accel",
                "How strongly the controller reacts to movement: off, one of three presets, or "
                "the non-standard values below.") },
        { { ui->GBSens },
            tip("window.tip.threshold",
                "The acceleration that triggers the accelerometer, in g (0: off).") },
        { { ui->GBDataRate },
            tip("window.tip.lowPass",
                "The cut-off frequency of the accelerometer's low-pass filter, in hertz.") },
        { { ui->CBHPF },
            tip("window.tip.highPass",
                "Filters out slow changes of the acceleration, such as a tilt.") },
        { { ui->GBHPF },
            tip("window.tip.highPassCutOff",
                "The cut-off frequency of the high-pass filter, in hertz.") },
        { { ui->GBFreq1Prog },
            tip("window.tip.freq1",
                "How often the strobe of function 1 flashes, in flashes per minute.") },
        { { ui->CBDisableSOS },
            tip("window.tip.sos", "Leaves the S.O.S. signal out of the functions.") },
        { { ui->CBOnlyNaviLights },
            tip("window.tip.onlyNavi", "Switches only the navigation lights.") },
        { { ui->CBTailLight1 },
            tip("window.tip.tail1", "Lights the position lamp together with function 1.") },
        { { ui->CBTailLight2 },
            tip("window.tip.tail2", "Adds the position lamp as a function of its own.") },
        { { ui->CBGroundConnected },
            tip("window.tip.ground", "Tells the controller that its ground is always connected.") },
        { { ui->LAutoStart, ui->CBAutoStart },
            tip("window.tip.autoStart",
                "The function that switches on by itself when the controller is connected to "
                "power.") },
        { { ui->L1, ui->TB1, ui->Lvalue1 },
            tip("window.tip.flash", "The current of the flash LEDs, in amperes.") },
        { { ui->L2, ui->TB2, ui->Lvalue2 },
            tip("window.tip.flashlight", "The current of the flashlight, in amperes.") },
        { { ui->L3, ui->TB3, ui->Lvalue3 },
            tip("window.tip.position", "The current of the position lamp, in amperes.") },
        { { ui->LLang, ui->CBLang },
            tip("window.tip.language",
                "The language of the window; it is not kept for the next start.") },
    };
    for (const auto &entry : tips)
        for (QWidget *control : entry.controls)
            control->setToolTip(entry.text);

    // Controls without a text of their own are named by the caption beside
    // them, as a screen reader should read them.
    const auto plain = [](const QString &text) { return Mnemonics::strip(text).trimmed(); };
    const QString currents = plain(ui->GBCurrents->title());
    const struct {
        QWidget *control;
        QString name;
    } names[] = {
        { ui->EValue,
            plain(ui->GBAutoOff->title()) + QStringLiteral(": ")
                + plain(ui->RBAutoOffCustom->text()) + QStringLiteral(" (V)") },
        { ui->TrackBar1, plain(ui->GBSens->title()) },
        { ui->TB1, currents + QStringLiteral(": ") + plain(ui->L1->text()) },
        { ui->TB2, currents + QStringLiteral(": ") + plain(ui->L2->text()) },
        { ui->TB3, currents + QStringLiteral(": ") + plain(ui->L3->text()) },
        { ui->CBAutoStart, plain(ui->LAutoStart->text()) },
        { ui->CBLang, plain(ui->LLang->text()).remove(QLatin1Char(':')) },
        { ui->Image1, Messages::text(Msg::AppName) },
    };
    for (const auto &entry : names)
        entry.control->setAccessibleName(entry.name);
}

void MainWindow::ConfirmSaved(const QString &path, bool profile)
{
    const QString name = QFileInfo(path).fileName();
    statusLine->showConfirmation(profile
            ? FeatureTexts::text("window.confirm.profileSaved", "Profile saved to %1").arg(name)
            : FeatureTexts::text("window.confirm.saved", "Settings saved to %1").arg(name));
}

void MainWindow::ConfirmOpened(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString backups
        = QFileInfo(FileActions->Archive().backupFolder(QStringLiteral("-"))).absolutePath();
    const bool backup = QFileInfo(path).absoluteFilePath().startsWith(backups + QLatin1Char('/'));
    statusLine->showConfirmation(backup
            ? FeatureTexts::text("window.confirm.backupOpened",
                "Backup %1 shown in the window: nothing is sent until you save")
                  .arg(name)
            : FeatureTexts::text(
                "window.confirm.opened", "%1 shown in the window: nothing is sent until you save")
                  .arg(name));
}

void MainWindow::PrepareSettingControls()
{
    Controls->CBDisableSOSChange(nullptr);
    Controls->TrackBar1Change();
    Controls->SetupCurrentBars();
}

void MainWindow::FormShow()
{
    Controls->SetupCurrentBars();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // a window restored from the task bar is not shown anew
    FormShow();
    if (firstShow) {
        firstShow = false;
        // The window opens centred on its screen, with the size its contents
        // need as far as the screen has room.
        // The settings' size as they are now, not as the layout last saw them.
        SettleLayouts();
        ui->SettingsScroll->updateGeometry();
        layout()->invalidate();
        layout()->activate();
        fittedSize = FittedSize();
        resize(fittedSize);
        if (QScreen *where = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(where->availableGeometry().center());
            move(frame.topLeft());
            KeepOnScreen();
        }
        // Once the window system has put its frame round the window, the
        // window is fitted to the room that is really left.
        QTimer::singleShot(250, this, [this] {
            if (size() != fittedSize || frameGeometry().size() == size())
                return;
            fittedSize = FittedSize();
            resize(fittedSize);
            KeepOnScreen();
        });
    }
}

QSize MainWindow::FittedSize() const
{
    QSize wanted = sizeHint().expandedTo(minimumSizeHint());
    const QScreen *where = screen();
    if (!where)
        return wanted;
    // The frame that the window system puts around the window takes room
    // too; before the window is first shown it may not be known yet.
    QSize frame = frameGeometry().size() - size();
    const bool frameless = windowFlags() & Qt::FramelessWindowHint;
    const bool virtualScreen = QGuiApplication::platformName() == QLatin1String("offscreen")
        || QGuiApplication::platformName() == QLatin1String("minimal");
    if (frame.isNull() && !frameless && !virtualScreen) {
        const int border = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        frame = QSize(border, border + 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
    const QSize room = where->availableGeometry().size() - frame;
    // A scroll bar that comes takes room beside the contents.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (wanted.height() > room.height())
        wanted.rwidth() += bar;
    if (wanted.width() > room.width())
        wanted.rheight() += bar;
    return wanted.boundedTo(room);
}

void MainWindow::KeepOnScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect room = where->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > room.right())
        frame.moveRight(room.right());
    if (frame.bottom() > room.bottom())
        frame.moveBottom(room.bottom());
    if (frame.left() < room.left())
        frame.moveLeft(room.left());
    if (frame.top() < room.top())
        frame.moveTop(room.top());
    if (frame.topLeft() != frameGeometry().topLeft())
        move(frame.topLeft());
}

void MainWindow::FitToContents()
{
    // Only a window that has the size it was given: one the user has sized
    // keeps it, and its settings scroll.
    if (firstShow || !isVisible() || size() != fittedSize
        || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QSize next = FittedSize();
    fittedSize = next;
    if (next == size())
        return;
    resize(next);
    KeepOnScreen();
}

bool MainWindow::event(QEvent *event)
{
    // The status tip of what the pointer is on: why it is not offered.
    if (event->type() == QEvent::StatusTip) {
        statusLine->setHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        FitToContents();
    return handled;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->SettingsArea && event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && !ui->SettingsArea->childAt(mouse->position().toPoint())) {
            FormDblClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void MainWindow::FormResize()
{
    // The logo sits in the bottom-right corner, whatever the window's size.
    ui->Image1->move(width() - ui->Image1->width() - 8, height() - ui->Image1->height() - 4);
    // The status line: along the bottom edge, up to the logo.
    const int left = ui->MainLayout->contentsMargins().left();
    const int lineHeight = statusLine->sizeHint().height();
    statusLine->setGeometry(
        left, height() - lineHeight - 4, ui->Image1->x() - left - 8, lineHeight);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence pressed(event->keyCombination());
    for (const QAction *action : { Menus->actions.read, Menus->actions.write })
        if (!action->isEnabled() && action->shortcut() == pressed
            && !action->statusTip().isEmpty()) {
            statusLine->showConfirmation(action->statusTip());
            event->accept();
            return;
        }
    QWidget::keyPressEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double clicks that a control lets through (labels, group boxes) are
    // not on the window's background.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint())) {
        event->accept();
        FormDblClick();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MainWindow::FormDblClick()
{
    // The window's size with the frame the window system puts around it,
    // then the client area inside it.
    const QSize outer = frameGeometry().size();
    const QRect client = contentsRect();
    const QString sizes = QString::number(outer.width()) + QStringLiteral(" x ")
        + QString::number(outer.height()) + QStringLiteral(" ") + QString::number(client.width())
        + QStringLiteral(" x ") + QString::number(client.height());
    // The title carries the version, which no control of the window shows.
    const QString title = Messages::text(Msg::AppName) + QLatin1Char(' ') + ProgramVersion();
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, sizes, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (AskBeforeClosing()) {
        event->ignore();
        return;
    }
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool MainWindow::FormCloseQuery()
{
    // A write under way finishes first (the wait window shows it); a read
    // or a connection ends at its next command; then the port closes and
    // the search ends.
    closing = true;
    Session->requestStop();
    if (!TClose->isActive())
        TClose->start();
    if (theWaitWindow && !theWaitWindow->isVisible()) {
        // Modal until the application ends. No nested event loop here: the
        // last close comes once the session has told that it stopped.
        theWaitWindow->ProgressBar1->setValue(0);
        theWaitWindow->setWindowModality(Qt::ApplicationModal);
        theWaitWindow->show();
    }
    if (Session->isStopped() && !terminating)
        QMetaObject::invokeMethod(this, &MainWindow::FinishClose, Qt::QueuedConnection);
    return Session->isStopped();
}

void MainWindow::TCloseTimer()
{
    // The bar moves while the session stops; a write that finishes shows
    // its own progress.
    if (theWaitWindow && !Session->isExchangeRunning()) {
        int position = theWaitWindow->ProgressBar1->value() + 10;
        if (position > theWaitWindow->ProgressBar1->maximum())
            position = 0;
        setWaitProgressBar(position);
    }
}

void MainWindow::FinishClose()
{
    if (terminating)
        return;
    TCloseTimer(); // the bar's last step
    if (close())
        EndApplication();
}

void MainWindow::EndApplication()
{
    terminating = true;
    TClose->stop();
    if (theWaitWindow && theWaitWindow->isVisible())
        theWaitWindow->done(QDialog::Rejected);
    QCoreApplication::quit();
}

void MainWindow::BReadClick()
{
    if (ExchangeRunning())
        return; // the line is taken
    ReadData();
}

void MainWindow::ReadData()
{
    LockControls();
    setWaitProgressBar(0);
    Session->requestRead();
}

void MainWindow::BWriteClick()
{
    if (ExchangeRunning())
        return;
    Form->PrepareForSave();
    const QString problem = Form->SaveProblem();
    if (!problem.isEmpty()) {
        ShowError(problem);
        return; // nothing sent, the link as it was
    }
    SettingsImage image;
    // The layout of the block this window has read; without one the
    // session writes what the controller's own layout has.
    if (!Form->ToImage(DocumentLayout(), &image)) {
        ShowError(Form->SaveProblem());
        return;
    }
    Binding->takeEdits();
    // Only what differs from the block this connection knows the controller
    // holds; all of it when none is known.
    const QList<int> offsets = SettingsDocument::fieldsToWrite(image, Document->controller());
    if (offsets.isEmpty()) {
        Document->markSaved();
        ShowError(FeatureTexts::text(
            "document.save.nothingDiffers", "The controller already holds these settings."));
        return; // nothing sent
    }
    Write(image, offsets, WriteBackup::Required);
}

void MainWindow::Write(const SettingsImage &image, const QList<int> &offsets, WriteBackup backup)
{
    LockControls();
    writeAsked = true;
    imageAsked = image;
    offsetsAsked = offsets;
    if (offsets == SettingsDocument::fieldsToWrite(image, SettingsImage()))
        Session->requestWrite(image, backup);
    else
        Session->requestWriteFields(image, offsets, backup);
}

QString MainWindow::TitleText() const
{
    QString title = ModelTitle(ControllerModel);
    if (connectionShown)
        title += QStringLiteral(" - ") + Messages::text(Msg::Connected) + QStringLiteral(" ")
            + VersionReply;
    if (serialShown)
        title += QStringLiteral(" SN: ") + SerialNumber;
    return title;
}

void MainWindow::SessionFound(const QString &versionReply)
{
    VersionReply = versionReply;
    connectionShown = true;
    serialShown = false;
    setWindowTitle(TitleText());
}

void MainWindow::SessionConnected(const ControllerInfo &info)
{
    ++connectionGeneration;
    SerialNumber = info.serialNumber;
    serialShown = true;
    layoutShown = info.layout;
    connectionRead = true;
    setWindowTitle(TitleText());
    UpdateActions();
    UpdateUndoLastSave();
}

void MainWindow::SessionDisconnected()
{
    ++connectionGeneration;
    connectionShown = false;
    serialShown = false;
    layoutShown = 0;
    connectionRead = false;
    setWindowTitle(TitleText());
    Document->setController(SettingsImage());
    UpdateActions();
}

void MainWindow::SessionExchangeStarted()
{
    if (!exchangeShown)
        LockControls();
}

void MainWindow::SessionExchangeFinished()
{
    // A message about the exchange ("Write OK", an error) keeps the wait
    // window and the locked controls up until it is closed.
    if (theMessageWindow && theMessageWindow->messagesOpen() > 0) {
        if (!finishAfterMessages) {
            finishAfterMessages = true;
            connect(theMessageWindow, &MessageWindow::allClosed, this,
                &MainWindow::SessionExchangeFinished, Qt::SingleShotConnection);
        }
        return;
    }
    finishAfterMessages = false;
    // While closing, the wait window stays for the closing sequence. Hidden,
    // not closed: a closed window gives up its native window, and the next
    // exchange would have the window system make a new one.
    if (theWaitWindow && !closing)
        theWaitWindow->hide();
    UnlockControls();
    if (unfinishedSave && !closing)
        OfferUnfinishedSave();
}

void MainWindow::SessionProgress(int percent)
{
    setWaitProgressBar(percent);
    if (theWaitWindow && !theWaitWindow->isVisible()) {
        theWaitWindow->show();
        theWaitWindow->raise();
        // The wait window first, then the controls locked for the exchange.
        repaints->waitForPaintOf(theWaitWindow);
    }
}

void MainWindow::setWaitProgressBar(int position)
{
    if (!theWaitWindow)
        return;
    // QProgressBar repaints itself at once, in the middle of this handler;
    // it paints on the next turn like every other control.
    QProgressBar *bar = theWaitWindow->ProgressBar1;
    if (bar->value() == position)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(position);
    bar->setUpdatesEnabled(true);
}

void MainWindow::SessionSettingsRead(const SettingsImage &image)
{
    Document->setController(image);
    layoutShown = image.layout;
    setCurrentsEnabled(image.layout >= 2);
    if (connectionRead && serialShown) {
        connectionRead = false;
        // A save to this controller that was cut off: the controls keep
        // what they show until the user has answered.
        if (unfinishedSave && unfinishedSave->serialNumber == SerialNumber)
            return;
    }
    ShowReadBlock(image);
}

void MainWindow::ShowReadBlock(const SettingsImage &image)
{
    Binding->takeEdits();
    if (!Document->hasUnsavedEdits()) {
        ShowBlock(image);
        return;
    }
    // The controller's working time is shown whatever the answer.
    if (image.has(SettingsMap::OffsetWorkTime))
        Form->Decode(SettingsMap::OffsetWorkTime, image.value(SettingsMap::OffsetWorkTime));
    readBlockAsked = image;
    if (readQuestion)
        return; // the open question is about the latest block now
    readQuestion = EditsQuestion::ask(this,
        FeatureTexts::text("document.edits.read",
            "The controller's settings were read, but the window has edits that are saved "
            "nowhere. Keep your edits, or take the controller's settings?"),
        Document->unsavedLines(), FeatureTexts::text("document.edits.keep", "Keep my edits"),
        FeatureTexts::text("document.edits.takeController", "Take the controller's settings"),
        [this](bool take) {
            // Kept, the markers show what differs from the block just read.
            if (take)
                ShowBlock(readBlockAsked);
        });
}

void MainWindow::CloseDiscardingEdits()
{
    closeConfirmed = true;
    close();
}

bool MainWindow::AskBeforeClosing()
{
    // A save under way is never held up: it stores the edits.
    if (closing || closeConfirmed || writeAsked)
        return false;
    Binding->takeEdits();
    if (!Document->hasUnsavedEdits())
        return false;
    EditsQuestion::ask(this,
        FeatureTexts::text("document.edits.close",
            "The window has edits that are saved nowhere. Close and lose them?"),
        Document->unsavedLines(), FeatureTexts::text("document.edits.cancel", "Cancel"),
        FeatureTexts::text("document.edits.closeAnyway", "Close without saving"),
        [this](bool closeAnyway) {
            if (closeAnyway)
                CloseDiscardingEdits();
        });
    return true;
}

void MainWindow::SessionUnfinishedSave(const UnfinishedSave &save)
{
    unfinishedSave = save;
}

void MainWindow::ShowBlock(const SettingsImage &image, bool keepBytes)
{
    repaints->hold();
    // The block changes the size of several controls (the accelerometer's
    // panel, the captions, the working time): the window resizes once, on
    // the next turn, instead of once for each of them.
    layout()->setEnabled(false);
    Binding->show(image,
        keepBytes ? SettingsDocument::Origin::Backup : SettingsDocument::Origin::Controller,
        keepBytes, serialShown ? SerialNumber : QString(),
        image.value(SettingsMap::OffsetWorkTime, Controls->WorkTimeMinutes));
    if (layoutPending)
        return;
    // A window that grows paints itself whole into a new buffer, and that
    // paint should not come on top of applying the block.
    // Nothing is painted in between: the parts are held.
    layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        layoutPending = false;
        layout()->setEnabled(true);
        SettleLayouts();
        repaints->release();
    });
}

void MainWindow::SettleLayouts()
{
    // Innermost first: each layout then sees the final sizes of the
    // widgets it arranges, and the window's own layout comes last.
    QList<QWidget *> widgets = findChildren<QWidget *>();
    std::stable_sort(widgets.begin(), widgets.end(), [this](QWidget *a, QWidget *b) {
        auto depth = [this](QWidget *w) {
            int levels = 0;
            for (; w && w != this; w = w->parentWidget())
                ++levels;
            return levels;
        };
        return depth(a) > depth(b);
    });
    for (QWidget *widget : qAsConst(widgets))
        if (widget->layout() && !widget->isWindow() && widget->isVisibleTo(this))
            widget->layout()->activate();
    layout()->activate();
}

void MainWindow::OfferUnfinishedSave()
{
    const UnfinishedSave save = *unfinishedSave;
    unfinishedSave.reset();
    const int asked = connectionGeneration;
    FileActions->AskToFinish(save, [this, save, asked](bool yes) {
        // An answer about a connection that has ended meanwhile does
        // nothing: the record stays and is offered again on the next one.
        if (asked != connectionGeneration)
            return;
        if (!yes) {
            // The session drops the record only while this controller's
            // block, read completely, is still what it knows.
            Session->requestDropUnfinished(save.serialNumber);
            ShowReadBlock(save.block);
            return;
        }
        const auto finish = [this, save, asked] {
            if (asked != connectionGeneration)
                return;
            // The record's working time is not the controller's.
            SettingsImage record = save.record;
            record.fields.remove(SettingsMap::OffsetWorkTime);
            // The controller's own count, and the settings that were being saved.
            Form->Decode(
                SettingsMap::OffsetWorkTime, save.block.value(SettingsMap::OffsetWorkTime));
            // Written again as it was being written, byte for byte.
            ShowBlock(record, true);
            if (Session->isLinkActive() && serialShown && SerialNumber == save.serialNumber)
                BWriteClick();
        };
        // Finishing it puts the record's settings into the window: edits
        // saved nowhere are replaced only when the user says so. Kept, the
        // record stays and is offered again on the next connection.
        Binding->takeEdits();
        if (!Document->hasUnsavedEdits()
            || SettingsRules::differences(Document->image(), save.record).isEmpty()) {
            finish();
            return;
        }
        EditsQuestion::ask(this,
            FeatureTexts::text("document.edits.finish",
                "Finishing the save that did not finish replaces the window's edits, which are "
                "saved nowhere. Keep your edits, or finish the save?"),
            Document->unsavedLines(), FeatureTexts::text("document.edits.keep", "Keep my edits"),
            FeatureTexts::text("document.edits.finishSave", "Finish the save"),
            [finish](bool replace) {
                if (replace)
                    finish();
            });
    });
}

static QString WithDropReason(const QString &text, const QString &linkDropped)
{
    // The status line says it too, but it is gone once the search goes on.
    if (linkDropped.isEmpty())
        return text;
    return text + QStringLiteral("\n\n")
        + FeatureTexts::text("window.linkDropped", "The link to the controller was dropped: %1.")
              .arg(linkDropped);
}

void MainWindow::SessionWriteFinished(const WriteOutcome &outcome)
{
    writeAsked = false;
    // What was stored and read back is what the controller holds now; a
    // field that failed half-way holds bytes nobody knows.
    const SettingsImage before = Document->controller();
    Document->stored(imageAsked, outcome.stored);
    if (!outcome.ok && !outcome.cancelled && !outcome.notStored.isEmpty())
        Document->forget(outcome.notStored.first());
    if (outcome.ok)
        Document->markSaved();
    // A save that stored anything can be undone while this connection lasts.
    if (!outcome.stored.isEmpty() && !before.isEmpty()) {
        blockBeforeLastSave = before;
        lastSaveGeneration = connectionGeneration;
    }
    UpdateUndoLastSave();
    if (!outcome.noBackupFolder.isEmpty()) {
        // Nothing was sent: the user decides whether to save without.
        // The answer holds for the controller asked about only: one plugged
        // in while the question was open gets nothing without its backup.
        const SettingsImage image = imageAsked;
        const QList<int> offsets = offsetsAsked;
        const int asked = connectionGeneration;
        FileActions->AskToSaveWithoutBackup(
            outcome.noBackupFolder, outcome.noBackupReason, [this, image, offsets, asked] {
                if (Session->isLinkActive() && asked == connectionGeneration)
                    Write(image, offsets, WriteBackup::Skip);
            });
        return;
    }
    // The error window serves as the message window; the wait window stays
    // up until it is closed.
    // A save before this one that did not finish, and what of it is left.
    const QString kept = outcome.unfinishedKept.isEmpty() ? QString()
                                                          : QStringLiteral("\n\n")
            + RecordMessages::unfinishedKept(
                FileActions->CaptionsOfOffsets(outcome.unfinishedKept), outcome.unfinishedSaved);
    if (outcome.ok) {
        ShowError(Messages::text(Msg::WriteOk) + kept);
        return;
    }
    // A write that stopped half-way says what the controller holds now.
    if (outcome.messageId == int(Msg::ErrorWriting) && !outcome.cancelled) {
        const QString text
            = WithDropReason(FileActions->WriteFailureText(Messages::text(Msg::ErrorWriting),
                                 outcome.stored, outcome.notStored),
                  outcome.linkDropped)
            + kept;
        if (theWaitWindow && theWaitWindow->isVisible())
            theWaitWindow->ShowErrorAndCancel(text);
        else
            ShowError(text);
    }
}

void MainWindow::SessionError(int messageId, const QVariantList &args, const QString &linkDropped)
{
    // The outcome of the write tells it, with what was stored.
    if (writeAsked && messageId == int(Msg::ErrorWriting))
        return;
    const QString text = WithDropReason(Messages::compose(messageId, args), linkDropped);
    if (theWaitWindow && theWaitWindow->isVisible())
        theWaitWindow->ShowErrorAndCancel(text);
    else
        ShowError(text);
}

void MainWindow::LockControls()
{
    if (exchangeShown)
        return;
    exchangeShown = true;
    // A disabled control loses the focus: the click on "Read the settings"
    // would leave the window without one.
    focusBeforeLock = focusWidget();
    repaints->hold();
    lockedControls.clear();
    const QList<QWidget *> controls = { ui->BRead, ui->BWrite, FileActions->BOpenFile,
        FileActions->BSaveFile, FileActions->BBackups, ui->CBLang, ui->GBAutoOff, ui->GBAccel,
        ui->GBFreq1Prog, ui->GBCurrents, ui->CBDisableSOS, ui->CBOnlyNaviLights, ui->CBTailLight1,
        ui->CBTailLight2, ui->CBGroundConnected, ui->CBAutoStart };
    for (QWidget *control : controls) {
        // The control's own setting, not the one it inherits.
        lockedControls.append({ control, !control->testAttribute(Qt::WA_ForceDisabled) });
        control->setEnabled(false);
    }
    defaultCurrentsEnabled = ui->MIDefaultCurrents->isEnabled();
    ui->MIDefaultCurrents->setEnabled(false);
    History->setLocked(true);
    UpdateUndoLastSave();
    repaints->release();
    UpdateActions();
}

void MainWindow::UnlockControls()
{
    if (!exchangeShown)
        return;
    exchangeShown = false;
    repaints->hold();
    for (const auto &[control, enabled] : qAsConst(lockedControls))
        control->setEnabled(enabled);
    lockedControls.clear();
    repaints->release();
    ui->MIDefaultCurrents->setEnabled(defaultCurrentsEnabled);
    History->setLocked(false);
    UpdateUndoLastSave();
    if (focusBeforeLock && focusBeforeLock->isEnabled() && !focusWidget())
        focusBeforeLock->setFocus(Qt::OtherFocusReason);
    focusBeforeLock = nullptr;
    UpdateActions();
}

void MainWindow::setCurrentsEnabled(bool enabled)
{
    // While the controls are locked, the group gets this state back.
    for (auto &locked : lockedControls)
        if (locked.first == ui->GBCurrents) {
            locked.second = enabled;
            return;
        }
    ui->GBCurrents->setEnabled(enabled);
}

void MainWindow::ShowSearchStatus(const QString &text)
{
    Log(text);
}

void MainWindow::ShowError(const QString &text)
{
    if (theMessageWindow)
        theMessageWindow->showMessage(text);
}

void MainWindow::Log(const QString &text)
{
    Q_UNUSED(text) // diagnostics are not kept
}

SupportReport::Settings MainWindow::supportSettings() const
{
    SupportReport::Settings settings;
    // The document's, edits typed a moment ago included.
    Binding->takeEdits();
    settings.read = Document->controller();
    settings.edited = Document->image();
    settings.editedProblem = Form->SaveProblem();
    return settings;
}

void MainWindow::saveSupportReport()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = folder + QStringLiteral("/quellin-support-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".txt");
    auto *dialog
        = new QFileDialog(this, FeatureTexts::text("support.saveTitle", "Save a support report"),
            suggested, FeatureTexts::text("support.filter", "Text files (*.txt)"));
    dialog->setObjectName(QStringLiteral("SupportReportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    connect(dialog, &QFileDialog::fileSelected, this, &MainWindow::writeSupportReport);
    dialog->open();
}

void MainWindow::writeSupportReport(const QString &path)
{
    const QByteArray text = support.text(SupportReport::thisSystem(), supportSettings(),
        wireRing->lines(), wireRing->dropped(), QDateTime::currentDateTimeUtc());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        ShowError(FeatureTexts::text(
            "support.notSaved", "The support report could not be saved to %1: %2")
                      .arg(path, file.errorString()));
    }
}
