#include "umain.h"

#include "ControllerIdentity.h"
#include "Localizer.h"
#include "MemoryProtocol.h"
#include "Messages.h"
#include "ModelTable.h"
#include "SettingsControls.h"
#include "SettingsForm.h"
#include "StatusLine.h"
#include "ublad.h"
#include "uczekaj.h"
#include "ui_main.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

TFMain *FMain = nullptr;

// Marks an exchange with the controller under way (see ExchangeRunning).
class TFMain::ExchangeScope
{
public:
    explicit ExchangeScope(TFMain &window)
        : window(window)
    {
        if (window.exchangeDepth++ == 0)
            window.LockControls();
    }
    ~ExchangeScope()
    {
        if (--window.exchangeDepth == 0) {
            window.UnlockControls();
            window.RunDeferred();
        }
    }
    ExchangeScope(const ExchangeScope &) = delete;
    ExchangeScope &operator=(const ExchangeScope &) = delete;

private:
    TFMain &window;
};

// The logo lives in the library's resources; a static library has to
// register them itself.
static void initAppResources()
{
    Q_INIT_RESOURCE(resources);
}

TFMain::TFMain(ThreadFactory makeSearchThread, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TFMain>())
    , Link(new SerialLink(this))
    , Protocol(new MemoryProtocol(*Link, this))
    , Identity(new ControllerIdentity(*Protocol, *Link, *this, this))
    , SettingsBase(Identity->SettingsBase)
    , SettingsVersion(Identity->SettingsVersion)
    , TClose(new QTimer(this))
    , makeSearchThread(std::move(makeSearchThread))
{
    initAppResources();
    ui->setupUi(this);
    // Below every control, up to the logo in the bottom-right corner. It
    // stays out of the layout (like the logo), in a bottom margin of its own,
    // so that the controls are laid out exactly as without it.
    statusLine = new StatusLine(this);
    Controls = new SettingsControls(this, CurrentMin, CurrentMax);
    Form = std::make_unique<SettingsForm>(this, *Controls, ::ModelKind);
    Transfer = new SettingsTransfer(*Protocol, *Link, *Identity, *this, *Form, this);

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

    TClose->setObjectName(QStringLiteral("TClose"));
    TClose->setInterval(100);
    connect(TClose, &QTimer::timeout, this, &TFMain::TCloseTimer);
    connect(ui->BRead, &QPushButton::clicked, this, &TFMain::BReadClick);
    connect(ui->BWrite, &QPushButton::clicked, this, &TFMain::BWriteClick);
    connect(Link, &SerialLink::logText, this, &TFMain::Log);
    connect(Protocol, &MemoryProtocol::logText, this, &TFMain::Log);
    connect(Identity, &ControllerIdentity::logText, this, &TFMain::Log);
    connect(Link, &SerialLink::lost, this, &TFMain::LinkLost);
    // The keep-alive goes through the window, which knows whether an
    // exchange holds the line.
    disconnect(Link->sleepTimer(), &QTimer::timeout, Link, &SerialLink::Tim_SleepTimer);
    connect(Link->sleepTimer(), &QTimer::timeout, this, &TFMain::Tim_SleepTimer);

    FormCreate();
}

TFMain::~TFMain()
{
    StopSearchThread();
    if (FMain == this)
        FMain = nullptr;
}

void TFMain::FormCreate()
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
    for (int bar = 0; bar < 3; ++bar) {
        CurrentMin[bar] = model.currentMin[bar];
        CurrentMax[bar] = model.currentMax[bar];
    }

    setWindowTitle(ModelTitle(ModelKind));

    // The item index is the index into the language codes; nothing is
    // selected until a language is chosen. `activated` also comes when the
    // user picks the language already selected, which applies it again.
    localizer = new Localizer(this);
    Localizer::FillLanguageBox(ui->CBLang);
    connect(ui->CBLang, &QComboBox::activated, this, &TFMain::CBLangChange);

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

    // The port stays closed until the search thread has found the controller.
    Link->setDevice(QString());

    // The thread starts once bound. Its events are raised on the GUI thread, so none can
    // arrive before this constructor has returned.
    if (makeSearchThread)
        SearchThread.reset(makeSearchThread(Link, ModelKind));
    else
        SearchThread = std::make_unique<TSzukaczThread>(true, Link, ModelKind);
    if (SearchThread) {
        connect(
            SearchThread.get(), &TSzukaczThread::stateChanged, statusLine, &StatusLine::setState);
        SearchThread->OnShowStatus = [this](const QString &text) { ShowSearchStatus(text); };
        SearchThread->OnFound = [this](const QString &text) { ControllerFound(text); };
        // Started once bound, so that its first state reaches the status line.
        if (!SearchThread->isRunning())
            SearchThread->start();
    }
}

void TFMain::SelectStartLanguage()
{
    // From the system's language; none of ours leaves the window English.
    const int index = Localizer::StartupIndex();
    if (index >= 0) {
        ui->CBLang->setCurrentIndex(index);
        CBLangChange();
    }
}

void TFMain::CBLangChange()
{
    localizer->apply(ui->CBLang->currentIndex(), this);
    // The texts the program builds itself, in the new language. The title
    // loses the connection text with it.
    setWindowTitle(ModelTitle(ModelKind));
    Controls->ShowWorkTime();
    Localizer::RenameLanguageItems(ui->CBLang);
    statusLine->retranslate();
    Controls->CBDisableSOSChange(nullptr);
    Controls->SetupThresholdLabel();
    Controls->SetupCurrentBars();
}

void TFMain::PrepareSettingControls()
{
    Controls->CBDisableSOSChange(nullptr);
    Controls->TrackBar1Change();
    Controls->SetupCurrentBars();
}

void TFMain::FormShow()
{
    Controls->SetupCurrentBars();
}

void TFMain::showEvent(QShowEvent *event)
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

void TFMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TFMain::FormResize()
{
    // The logo sits in the bottom-right corner, whatever the window's size.
    ui->Image1->move(width() - ui->Image1->width() - 8, height() - ui->Image1->height() - 4);
    // The status line: along the bottom edge, up to the logo.
    const int left = ui->MainLayout->contentsMargins().left();
    const int lineHeight = statusLine->sizeHint().height();
    statusLine->setGeometry(
        left, height() - lineHeight - 4, ui->Image1->x() - left - 8, lineHeight);
}

void TFMain::mouseDoubleClickEvent(QMouseEvent *event)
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

void TFMain::FormDblClick()
{
    const QRect client = contentsRect();
    const QString sizes = QString::number(width()) + QStringLiteral(" x ")
        + QString::number(height()) + QStringLiteral(" ") + QString::number(client.width())
        + QStringLiteral(" x ") + QString::number(client.height());
    QMessageBox box(
        QMessageBox::NoIcon, Messages::text(Msg::AppName), sizes, QMessageBox::Ok, this);
    box.exec();
}

void TFMain::closeEvent(QCloseEvent *event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TFMain::FormCloseQuery()
{
    // The port closes on every attempt, also while a read or write runs.
    Link->close();
    if (SearchThread) {
        SearchThread->Searching = false;
        if (!TClose->isActive())
            TClose->start();
        if (FWait && !FWait->isVisible()) {
            // Modal until the application ends. No nested event loop here: the
            // last close comes from TClose while this request has returned.
            FWait->ProgressBar1->setValue(0);
            FWait->setWindowModality(Qt::ApplicationModal);
            FWait->show();
        }
        QCoreApplication::processEvents();
    }
    return !SearchThread || SearchThread->isTerminated();
}

void TFMain::TCloseTimer()
{
    if (FWait) {
        int position = FWait->ProgressBar1->value() + 10;
        if (position > FWait->ProgressBar1->maximum())
            position = 0;
        FWait->ProgressBar1->setValue(position);
    }
    if (SearchThread && !SearchThread->isTerminated())
        return; // the next tick looks again
    // The thread has left its run: freeing it only waits for its last return.
    SearchThread.reset();
    if (close())
        EndApplication();
}

void TFMain::EndApplication()
{
    terminating = true;
    TClose->stop();
    if (FWait && FWait->isVisible())
        FWait->done(QDialog::Rejected);
    QCoreApplication::quit();
}

void TFMain::StopSearchThread()
{
    if (!SearchThread)
        return;
    SearchThread->Searching = false;
    // The thread may be waiting for a step on this thread: keep serving
    // events until it has ended.
    while (!SearchThread->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        SearchThread->wait(10);
    }
    SearchThread.reset();
}

void TFMain::BReadClick()
{
    if (ExchangeRunning())
        return; // the line is taken
    if (keepAliveRunning) {
        readAfterKeepAlive = true;
        return;
    }
    const ExchangeScope exchange(*this);
    setWaitProgress(0);
    QCoreApplication::processEvents();
    ReadData();
}

void TFMain::ReadData()
{
    const ExchangeScope exchange(*this);
    Transfer->Read();
}

void TFMain::BWriteClick()
{
    if (ExchangeRunning())
        return;
    if (keepAliveRunning) {
        writeAfterKeepAlive = true;
        return;
    }
    const ExchangeScope exchange(*this);
    Transfer->Write();
}

void TFMain::DropLink()
{
    // A controller found while the exchange that fails now was running
    // stands on a new link: the old one has gone already, and the new one
    // stays.
    if (ExchangeRunning() && pendingFound)
        return;
    setWindowTitle(ModelTitle(ModelKind));
    Link->sleepTimer()->stop();
    Link->close();
    Link->setDevice(QString());
    Link->LinkChecked = false;
    SettingsVersion = 0;
    Protocol->CurrentAddress = -1;
    if (SearchThread)
        SearchThread->MainLinkActive = false;
}

void TFMain::LinkLost()
{
    // Whatever was found meanwhile is gone with it.
    pendingFound.reset();
    DropLink();
}

void TFMain::Tim_SleepTimer()
{
    if (ExchangeRunning() || keepAliveRunning)
        return; // the exchange keeps the controller awake
    keepAliveRunning = true;
    Link->Tim_SleepTimer();
    keepAliveRunning = false;
    RunDeferred();
}

void TFMain::ControllerFound(const QString &text)
{
    if (ExchangeRunning() || keepAliveRunning) {
        pendingFound = text;
        return;
    }
    const ExchangeScope exchange(*this);
    VersionReply = text;
    setWindowTitle(ModelTitle(ModelKind) + QStringLiteral(" - ") + Messages::text(Msg::Connected)
        + QStringLiteral(" ") + VersionReply);
    QCoreApplication::processEvents();
    const QString serialNumber = Identity->ReadSerialNumber();
    setWindowTitle(windowTitle() + QStringLiteral(" SN: ") + serialNumber);
    statusLine->setState(
        SearchState { SearchState::Connected, Link->device(), {}, VersionReply, serialNumber });
    QCoreApplication::processEvents();
    ReadData();
}

void TFMain::RunDeferred()
{
    // Each runs from the event loop, after the code that ended the exchange
    // has returned.
    if (pendingFound) {
        const QString text = *pendingFound;
        pendingFound.reset();
        QTimer::singleShot(0, this, [this, text] {
            // A link lost again meanwhile will be found again.
            if (Link->isActive())
                ControllerFound(text);
        });
        // The connection reads the settings anyway.
        readAfterKeepAlive = false;
        writeAfterKeepAlive = false;
        return;
    }
    if (readAfterKeepAlive) {
        readAfterKeepAlive = false;
        QTimer::singleShot(0, this, &TFMain::BReadClick);
    }
    if (writeAfterKeepAlive) {
        writeAfterKeepAlive = false;
        QTimer::singleShot(0, this, &TFMain::BWriteClick);
    }
}

void TFMain::LockControls()
{
    // A disabled control loses the focus: the click on "Read the settings"
    // would leave the window without one.
    focusBeforeLock = focusWidget();
    lockedControls.clear();
    const QList<QWidget *> controls = { ui->BRead, ui->BWrite, ui->CBLang, ui->GBAutoOff,
        ui->GBAccel, ui->GBFreq1Prog, ui->GBCurrents, ui->CBDisableSOS, ui->CBOnlyNaviLights,
        ui->CBTailLight1, ui->CBTailLight2, ui->CBGroundConnected, ui->CBAutoStart };
    for (QWidget *control : controls) {
        // The control's own setting, not the one it inherits.
        lockedControls.append({ control, !control->testAttribute(Qt::WA_ForceDisabled) });
        control->setEnabled(false);
    }
    defaultCurrentsEnabled = ui->MIDefaultCurrents->isEnabled();
    ui->MIDefaultCurrents->setEnabled(false);
}

void TFMain::UnlockControls()
{
    for (const auto &[control, enabled] : qAsConst(lockedControls))
        control->setEnabled(enabled);
    lockedControls.clear();
    ui->MIDefaultCurrents->setEnabled(defaultCurrentsEnabled);
    if (focusBeforeLock && focusBeforeLock->isEnabled() && !focusWidget())
        focusBeforeLock->setFocus(Qt::OtherFocusReason);
    focusBeforeLock = nullptr;
}

void TFMain::setCurrentsEnabled(bool enabled)
{
    // While the controls are locked, the group gets this state back.
    for (auto &locked : lockedControls)
        if (locked.first == ui->GBCurrents) {
            locked.second = enabled;
            return;
        }
    ui->GBCurrents->setEnabled(enabled);
}

void TFMain::setWindowTitle(const QString &title)
{
    QWidget::setWindowTitle(title);
}

int TFMain::waitProgress() const
{
    return FWait ? FWait->ProgressBar1->value() : 0;
}

void TFMain::setWaitProgress(int position)
{
    if (FWait)
        FWait->ProgressBar1->setValue(position);
}

void TFMain::showWaitWindow()
{
    if (!FWait)
        return;
    FWait->show();
    QCoreApplication::processEvents();
    FWait->raise();
    QCoreApplication::processEvents();
}

bool TFMain::waitWindowVisible() const
{
    return FWait && FWait->isVisible();
}

bool TFMain::applicationTerminating() const
{
    return terminating || QCoreApplication::closingDown();
}

void TFMain::ShowErrorAndCancel(const QString &text)
{
    if (FWait)
        FWait->ShowErrorAndCancel(text);
    else
        ShowError(text);
}

void TFMain::closeWaitWindow()
{
    if (FWait)
        FWait->close();
}

void TFMain::ShowSearchStatus(const QString &text)
{
    Log(text);
}

void TFMain::ShowError(const QString &text)
{
    if (!FError)
        return;
    FError->LError->setText(text);
    FError->exec();
}

void TFMain::Log(const QString &text)
{
    Q_UNUSED(text) // diagnostics are not kept
}
