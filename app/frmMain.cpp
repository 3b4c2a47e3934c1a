#include "app/frmMain.h"

#include "app/Application.h"
#include "app/OpenDialog.h"
#include "audio/ListDuration.h"
#include "base/Languages.h"
#include "base/SystemPath.h"
#include "upload/UploadRun.h"
#include "upload/WorkFolder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

TForm1::TForm1(const TFormEnvironment& environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_env(environment)
{
    TApplication::InitPictures();
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    connectHandlers();
    FormCreate(this);
    // Work folders that a killed copy of the program (of the window or the command line) left behind go now, not
    // only at the next Start.
    TWorkFolder::RemoveLeftovers(m_env.WorkRoot.isEmpty() ? TWorkFolder::DefaultRoot() : m_env.WorkRoot);
}

TForm1::~TForm1()
{
    // The window lives until the run of its btnStartClick has returned: its close waits for the run (closeEvent),
    // and nothing else destroys it while one of its handlers is on the stack.
    if (m_run)
        qFatal("TForm1 destroyed while an upload runs");
}

void TForm1::buildControls()
{
    setWindowTitle(QStringLiteral("Ravelon Sound Uploader"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));
    // A dialog border: fixed size, a close box only.
    setFixedSize(321, 377);
    move(252, 154);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Stands in for "MS Sans Serif" 8 pt at 96 pixels per inch: the system's sans-serif, 11 pixels high.
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    setFont(font);

    auto named = [](QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); };

    btnLang = new TSpeedButton(this);
    named(btnLang, "btnLang");
    btnLang->setGeometry(8, 8, 105, 25);
    btnLang->setToolButtonStyle(Qt::ToolButtonTextOnly);

    OD = new TOpenDialog(this);
    named(OD, "OD");

    btnStart = new QPushButton(this);
    named(btnStart, "btnStart");
    btnStart->setGeometry(8, 344, 75, 25);
    btnStart->setAutoDefault(false);
    btnStart->setDefault(false);
    // Start stays disabled until the device has been found, so that an upload never shares its port with
    // detection.
    btnStart->setEnabled(false);

    pb = new TProgressBar(this);
    named(pb, "pb");
    pb->setGeometry(8, 320, 249, 15);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);

    cbPort = new QComboBox(this);
    named(cbPort, "cbPort");
    cbPort->setGeometry(8, 248, 145, 21);
    cbPort->setEditable(true);
    cbPort->setInsertPolicy(QComboBox::NoInsert);
    cbPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")});
    cbPort->setCurrentIndex(0);
    cbPort->setEnabled(false);

    lTargetPort = new TLabel(this);
    named(lTargetPort, "lTargetPort");
    lTargetPort->setGeometry(8, 232, 55, 13);
    lTargetPort->setCaption(QStringLiteral("Target port:"));

    lStatus = new TLabel(this);
    named(lStatus, "lStatus");
    lStatus->setGeometry(8, 280, 32, 13);
    lStatus->setCaption(QStringLiteral("Status"));

    Timer1 = new TTimer(this);
    named(Timer1, "Timer1");
    Timer1->setInterval(20);
    Timer1->setEnabled(false);

    lbFiles = new TListBox(this);
    named(lbFiles, "lbFiles");
    lbFiles->setGeometry(8, 40, 305, 153);

    auto pictureButton = [&](const char* name, const char* picture, int left) {
        auto* button = new TSpeedButton(this);
        named(button, name);
        button->setGeometry(left, 200, 25, 25);
        button->setIcon(QIcon(QString::fromLatin1(":/pictures/%1.png").arg(QLatin1String(picture))));
        button->setIconSize(QSize(20, 20));
        return button;
    };
    btnAdd = pictureButton("btnAdd", "plus", 8);
    btnDel = pictureButton("btnDel", "minus", 40);
    btnDown = pictureButton("btnDown", "chevron-down", 288);
    btnUp = pictureButton("btnUp", "chevron-up", 256);

    pbFile = new TProgressBar(this);
    named(pbFile, "pbFile");
    pbFile->setGeometry(8, 297, 305, 15);
    pbFile->setRange(0, 100);
    pbFile->setValue(0);
    pbFile->setTextVisible(false);

    lPercent = new TLabel(this);
    named(lPercent, "lPercent");
    lPercent->setGeometry(264, 320, 14, 13);
    lPercent->setCaption(QStringLiteral("0%"));

    lDetect = new TLabel(this);
    named(lDetect, "lDetect");
    lDetect->setGeometry(144, 16, 9, 13);
    lDetect->setCaption(QStringLiteral("..."));

    Timer2 = new TTimer(this);
    named(Timer2, "Timer2");
    Timer2->setInterval(100);
    Timer2->setEnabled(true);

    pWait = new TPanel(this);
    named(pWait, "pWait");
    pWait->setGeometry(40, 152, 225, 41);
    pWait->setCaption(QStringLiteral("..."));
    pWait->hide();
    pWait->raise();

    // In the free space between the list buttons; mouse only, as the speed buttons beside it, so the keyboard
    // order stays Start, the port box, the list. Off at every start: nothing is stored.
    chkEvenVolume = new QCheckBox(this);
    named(chkEvenVolume, "chkEvenVolume");
    chkEvenVolume->setGeometry(72, 200, 177, 25);
    chkEvenVolume->setChecked(false);
    chkEvenVolume->setFocusPolicy(Qt::NoFocus);
    chkEvenVolume->stackUnder(pWait);

    // Beside Start, where no other text stands.
    lLineTime = new TLabel(this);
    named(lLineTime, "lLineTime");
    lLineTime->setGeometry(91, 350, 0, 13);
    lLineTime->setCaption(QString());

    m_listDuration = new TListDuration(TListDuration::ProberPath(m_env.AppDir), this);
    m_listChanged = new QTimer(this);
    m_listChanged->setSingleShot(true);
    m_listChanged->setInterval(0);

    // Keyboard order: Start, the port box, the list; the speed buttons take no focus.
    btnStart->setFocusPolicy(Qt::StrongFocus);
    cbPort->setFocusPolicy(Qt::StrongFocus);
    lbFiles->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(btnStart, cbPort);
    setTabOrder(cbPort, lbFiles);
}

void TForm1::connectHandlers()
{
    connect(btnLang, &QToolButton::clicked, this, [this] { TApplication::Guarded([&] { btnLangClick(btnLang); }); });
    connect(btnStart, &QPushButton::clicked, this, [this] { TApplication::Guarded([&] { btnStartClick(btnStart); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { TApplication::Guarded([&] { Timer1Timer(Timer1); }); });
    connect(btnAdd, &QToolButton::clicked, this, [this] { TApplication::Guarded([&] { btnAddClick(btnAdd); }); });
    connect(btnDel, &QToolButton::clicked, this, [this] { TApplication::Guarded([&] { btnDelClick(btnDel); }); });
    connect(btnUp, &QToolButton::clicked, this, [this] { TApplication::Guarded([&] { btnUpClick(btnUp); }); });
    connect(btnDown, &QToolButton::clicked, this, [this] { TApplication::Guarded([&] { btnDownClick(btnDown); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { TApplication::Guarded([&] { Timer2Timer(Timer2); }); });
    lbFiles->OnDrawItem = [this](QPainter& canvas, int index, const QRect& rect, TListBox::DrawState state) {
        TApplication::GuardedPaint([&] { lbFilesDrawItem(canvas, index, rect, state); });
    };
    lbFiles->OnDropFiles = [this](const QStringList& paths) {
        TApplication::Guarded([&] { lbFilesDropFiles(paths); });
    };
    // The list takes no drops while an upload runs.
    lbFiles->CanDropFiles = [this] { return !UploadRunning(); };
    // However the rows change (added, dropped, deleted, moved), the list's time on the line is estimated anew.
    QAbstractItemModel* rows = lbFiles->model();
    const auto changed = [this] { m_listChanged->start(); };
    connect(rows, &QAbstractItemModel::rowsInserted, this, changed);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(rows, &QAbstractItemModel::rowsMoved, this, changed);
    connect(rows, &QAbstractItemModel::modelReset, this, changed);
    connect(rows, &QAbstractItemModel::dataChanged, this, changed);
    connect(m_listChanged, &QTimer::timeout, this, [this] { TApplication::Guarded([&] { listChanged(); }); });
    connect(m_listDuration, &TListDuration::Measured, this, [this](double seconds, int unknown) {
        m_listSeconds = seconds;
        m_listUnknown = unknown;
        m_listFiles = lbFiles->count();
        showLineTime();
    });
}

void TForm1::FormCreate(QObject* /*Sender*/)
{
    btnLang->Tag = -1;
    btnLang->click();
    // The program's own folder holds nothing of the user's (and, installed, is a system folder): the dialog starts
    // in the user's home.
    OD->InitialDir = SystemPath::Home();
    Timer2->Tag = 0;
}

void TForm1::btnLangClick(QObject* /*Sender*/)
{
    btnLang->Tag = btnLang->Tag + 1;
    if (btnLang->Tag > 1)
        btnLang->Tag = 0;
    if (btnLang->Tag == Languages::Hungarian || btnLang->Tag == Languages::English) {
        const Languages::TTexts& texts = Languages::Texts(btnLang->Tag);
        OD->Filter = texts.Filter;
        lTargetPort->setCaption(texts.TargetPort);
        btnStart->setText(texts.Start);
        btnLang->setText(texts.LangButton);
        chkEvenVolume->setText(texts.EvenVolume);
        TApplication::SetLanguage(btnLang->Tag);
        showLineTime();
    }
    lStatus->setCaption(QString());
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        TApplication::Guarded([&] { FormShow(this); });
        // Detection's first tick comes one interval after the window has become visible.
        if (Timer2->Enabled())
            Timer2->start();
    }
    QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_run) {
        // The running upload stops at its next safe point, cleans up and then closes the window.
        m_closeRequested = true;
        CancelUpload();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::CancelUpload()
{
    if (m_run)
        m_run->Cancel();
}

void TForm1::EndOnSignal()
{
    m_ending = true;
    // A box or question that is open returns (a question as No); the run, cancelled, then ends and closes the
    // window (btnStartClick), as a close during the run does.
    TApplication::CloseDialogs();
    if (m_run) {
        m_closeRequested = true;
        CancelUpload();
        return;
    }
    close();
}
