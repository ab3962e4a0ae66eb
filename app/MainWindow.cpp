#include "MainWindow.h"

#include "DifferenceMarkers.h"
#include "EditHistory.h"
#include "EditsQuestion.h"
#include "FeatureTexts.h"
#include "Localizer.h"
#include "MessageWindow.h"
#include "Messages.h"
#include "ModelTable.h"
#include "RepaintPacer.h"
#include "SettingsBinding.h"
#include "SettingsControls.h"
#include "SettingsDocument.h"
#include "SettingsFileActions.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "SettingsModel.h"
#include "StatusLine.h"
#include "Version.h"
#include "WaitWindow.h"
#include "ui_main.h"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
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
    , makeSearchThread(std::move(makeSearchThread))
{
    initAppResources();
    ui->setupUi(this);
    // Below every control, up to the logo in the bottom-right corner. It
    // stays out of the layout (like the logo), in a bottom margin of its own,
    // so that the controls are laid out exactly as without it.
    statusLine = new StatusLine(this);
    Controls = new SettingsControls(this, ::ModelKind);
    Form = std::make_unique<SettingsForm>(*Controls, ::ModelKind);
    Document = new SettingsDocument(::ModelKind, this);
    Binding = new SettingsBinding(
        *Controls, *Form, *Document, [this] { return DocumentLayout(); }, this);
    History = new EditHistory(*Binding, this);
    UndoLastSaveAction = new QAction(this);
    UndoLastSaveAction->setObjectName(QStringLiteral("ActionUndoLastSave"));
    UndoLastSaveAction->setEnabled(false);
    addAction(UndoLastSaveAction);
    connect(UndoLastSaveAction, &QAction::triggered, this, &MainWindow::UndoLastSave);
    FileActions = new SettingsFileActions(
        { this, ui.get(), Form.get(), [this](const QString &text) { ShowError(text); },
            [this] { return serialShown ? SerialNumber : QString(); },
            [this] { return layoutShown; }, [this] { return Controls->WorkTimeMinutes; },
            [this] { Differences->refreshSoon(); }, Binding },
        SettingsArchive(), this);
    Differences = new DifferenceMarkers(
        { this, Controls, Form.get(),
            [this](const QString &key) { return FileActions->Caption(key); } },
        this);
    connect(Differences, &DifferenceMarkers::countChanged, statusLine, &StatusLine::setDifferences);
    // The markers show what differs from the controller's block the document knows.
    connect(Document, &SettingsDocument::controllerChanged, Differences,
        [this] { Differences->setController(Document->controller()); });

    QFont windowFont = font();
    windowFont.setPixelSize(16);
    setFont(windowFont);
    QMargins margins = ui->MainLayout->contentsMargins();
    margins.setBottom(margins.bottom() + statusLine->sizeHint().height());
    ui->MainLayout->setContentsMargins(margins);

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
    UndoLastSaveAction->setText(FeatureTexts::text("document.undoSave", "Undo the last save"));
    UndoLastSaveAction->setEnabled(!exchangeShown && lastSaveGeneration == connectionGeneration
        && !blockBeforeLastSave.isEmpty() && Session && Session->isLinkActive());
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
    const int asked = connectionGeneration;
    auto *box = new QMessageBox(QMessageBox::Question, ModelTitle(),
        FeatureTexts::text("document.undoSave.question",
            "Write back to the controller the settings it had before the last save?"),
        QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("UndoLastSaveQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *write = box->addButton(
        FeatureTexts::text("document.undoSave.write", "Write them back"), QMessageBox::AcceptRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setInformativeText(changes.join(QLatin1Char('\n')));
    connect(box, &QMessageBox::finished, this, [this, box, write, asked] {
        if (box->clickedButton() != write || asked != connectionGeneration
            || !Session->isLinkActive())
            return;
        // The controller's bytes as they were, also those the window
        // cannot show; saved like any other settings, with a backup first.
        ShowBlock(blockBeforeLastSave, true);
        BWriteClick();
    });
    box->open();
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
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void MainWindow::FormCreate()
{
    ModelKind = ::ModelKind;

    // The optional controls of this model and its current ranges.
    ui->Memo1->hide();
    ui->CBGroundConnected->hide();
    ui->GBCurrents->hide();
    ui->CBOnlyNaviLights->hide();
    const ModelInfo &model = modelInfo(ModelKind);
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
    options.modelKind = ModelKind;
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
    Controls->CBDisableSOSChange(nullptr);
    Controls->SetupThresholdLabel();
    Controls->SetupCurrentBars();
    FileActions->Retranslate();
    Differences->refresh();
    History->retranslate();
    UpdateUndoLastSave();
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
        // The window opens centred on its screen, with the size its contents need.
        adjustSize();
        if (QScreen *where = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(where->availableGeometry().center());
            move(frame.topLeft());
        }
    }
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
    if (!Form->ToImage(layoutShown > 0 ? layoutShown : 2, &image)) {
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
    blockBeforeSave = Document->controller();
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
    QString title = ModelTitle(ModelKind);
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
    UpdateUndoLastSave();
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
    Differences->refreshSoon();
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
        // The record's working time is not the controller's.
        SettingsImage record = save.record;
        record.fields.remove(SettingsMap::OffsetWorkTime);
        // The controller's own count, and the settings that were being saved.
        Form->Decode(SettingsMap::OffsetWorkTime, save.block.value(SettingsMap::OffsetWorkTime));
        // Written again as it was being written, byte for byte.
        ShowBlock(record, true);
        if (Session->isLinkActive() && serialShown && SerialNumber == save.serialNumber)
            BWriteClick();
    });
}

void MainWindow::SessionWriteFinished(const WriteOutcome &outcome)
{
    writeAsked = false;
    // What was stored and read back is what the controller holds now; a
    // field that failed half-way holds bytes nobody knows.
    Document->stored(imageAsked, outcome.stored);
    if (!outcome.ok && !outcome.cancelled && !outcome.notStored.isEmpty())
        Document->forget(outcome.notStored.first());
    if (outcome.ok)
        Document->markSaved();
    // A save that stored anything can be undone while this connection lasts.
    if (!outcome.stored.isEmpty() && !blockBeforeSave.isEmpty()) {
        blockBeforeLastSave = blockBeforeSave;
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
    if (outcome.ok) {
        ShowError(Messages::text(Msg::WriteOk));
        return;
    }
    // A write that stopped half-way says what the controller holds now.
    if (outcome.messageId == int(Msg::ErrorWriting) && !outcome.cancelled) {
        const QString text = FileActions->WriteFailureText(
            Messages::text(Msg::ErrorWriting), outcome.stored, outcome.notStored);
        if (theWaitWindow && theWaitWindow->isVisible())
            theWaitWindow->ShowErrorAndCancel(text);
        else
            ShowError(text);
    }
}

void MainWindow::SessionError(int messageId, const QVariantList &args)
{
    // The outcome of the write tells it, with what was stored.
    if (writeAsked && messageId == int(Msg::ErrorWriting))
        return;
    const QString text = Messages::compose(messageId, args);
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
