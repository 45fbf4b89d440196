#include "Stellwick/shell/MainWindow.hpp"

#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace stellwick {
namespace {

QWidget* makePlaceholder(SidebarSection section) {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("placeholder.") + rawValue(section));
    auto* layout = new QVBoxLayout(screen);
    auto* heading = new QLabel(title(section));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* note = new QLabel(QObject::tr("Nothing to show here yet."));
    note->setAlignment(Qt::AlignCenter);
    note->setEnabled(false);
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch();
    return screen;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Stellwick"));
    setMinimumSize(1080, 620);
    resize(1280, 800);

    m_sidebar = new QListWidget;
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(280);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setStyleSheet(QStringLiteral("QListWidget#sidebar { padding-top: 8px; }"
                                            "QListWidget#sidebar::item { padding: 6px 12px; }"));
    m_screens = new QStackedWidget;
    m_screens->setObjectName(QStringLiteral("screens"));
    for (SidebarSection section : allSidebarSections) {
        auto* item = new QListWidgetItem(title(section), m_sidebar);
        item->setData(Qt::UserRole, rawValue(section));
        m_screens->addWidget(makePlaceholder(section));
    }
    connect(m_sidebar, &QListWidget::currentRowChanged, m_screens, &QStackedWidget::setCurrentIndex);

    auto* splitter = new QSplitter;
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_screens);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 1060});
    setCentralWidget(splitter);
    selectSection(SidebarSection::dashboard);
}

void MainWindow::selectSection(SidebarSection section) {
    m_sidebar->setCurrentRow(static_cast<int>(section));
}

SidebarSection MainWindow::selectedSection() const {
    const int row = m_sidebar->currentRow();
    return row < 0 ? SidebarSection::dashboard : allSidebarSections.at(static_cast<std::size_t>(row));
}

}  // namespace stellwick
