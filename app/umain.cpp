#include "umain.h"

#include "Localizer.h"
#include "Messages.h"
#include "ModelTable.h"
#include "SettingsControls.h"
#include "ublad.h"
#include "uczekaj.h"
#include "ui_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

TFMain *FMain = nullptr;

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
    , TClose(new QTimer(this))
    , makeSearchThread(std::move(makeSearchThread))
{
    initAppResources();
    ui->setupUi(this);
    Controls = new SettingsControls(this, CurrentMin, CurrentMax);

    QFont windowFont = font();
    windowFont.setPixelSize(16);
    setFont(windowFont);

    ui->Image1->setPixmap(
        QPixmap(QStringLiteral(":/logo.png"))
            .scaled(ui->Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    connect(ui->GBCurrents, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { ui->PopupMenu1->popup(ui->GBCurrents->mapToGlobal(at)); });

    TClose->setObjectName(QStringLiteral("TClose"));
    TClose->setInterval(100);
    connect(TClose, &QTimer::timeout, this, &TFMain::TCloseTimer);
    connect(ui->BRead, &QPushButton::clicked, this, &TFMain::BReadClick);
    connect(Link, &SerialLink::logText, this, &TFMain::Log);
    connect(Link, &SerialLink::lost, this, &TFMain::DropLink);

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

    AutoOffButtons = { ui->RBAutoOffOff, ui->RB105, ui->RB110, ui->RB135, ui->RB220 };
    AccelButtons
        = { ui->RBAccelOff, ui->RBHighSens, ui->RBMidSens, ui->RBLowSens, ui->RBAccelCustom };
    DataRateButtons = { ui->DR50, ui->DR100, ui->DR400, ui->DR1000 };
    HPFButtons = { ui->RBHPc0, ui->RBHPc1, ui->RBHPc2, ui->RBHPc3 };
    Freq1Buttons = { ui->RB43min, ui->RB50min, ui->RB55min };

    // Radio buttons need no double buffering of their own: Qt paints every
    // widget through the window's backing store.

    // The port stays closed until the search thread has found the controller.
    Link->setDevice(QString());

    // The thread starts at once. Its events are raised on the GUI thread, so none can
    // arrive before this constructor has returned.
    if (makeSearchThread)
        SearchThread.reset(makeSearchThread(Link, ModelKind));
    else
        SearchThread = std::make_unique<TSzukaczThread>(false, Link, ModelKind);
    if (SearchThread) {
        SearchThread->OnShowStatus = [this](const QString &text) { ShowSearchStatus(text); };
        SearchThread->OnFound = [this](const QString &text) { ControllerFound(text); };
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
    if (FWait)
        FWait->ProgressBar1->setValue(0);
    QCoreApplication::processEvents();
    ReadData();
}

void TFMain::ReadData()
{
    if (!Link->isActive()) {
        ShowError(Messages::text(Msg::NotConnected));
        DropLink();
        return;
    }
    // The settings block is read into the controls from here on.
}

void TFMain::DropLink()
{
    setWindowTitle(ModelTitle(ModelKind));
    Link->sleepTimer()->stop();
    Link->close();
    Link->setDevice(QString());
    Link->LinkChecked = false;
    SettingsVersion = 0;
    if (SearchThread)
        SearchThread->MainLinkActive = false;
}

void TFMain::ControllerFound(const QString &text)
{
    VersionReply = text;
    setWindowTitle(ModelTitle(ModelKind) + QStringLiteral(" - ") + Messages::text(Msg::Connected)
        + QStringLiteral(" ") + VersionReply);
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
