#include "widgets/communications/publish_dialog.h"

#include "widgets/communications/chat_dialog_buttons.h"
#include "widgets/text/text.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

PublishDialog::PublishDialog(std::shared_ptr<QString> result, QWidget *parent)
    : QDialog(parent), m_result(std::move(result))
{
    setObjectName(QStringLiteral("publishDialog"));
    setWindowTitle(QStringLiteral("Pubblica in bacheca"));
    auto *layout = new QVBoxLayout(this);
    TextStyle titleStyle;
    titleStyle.pixelSize = 18;
    titleStyle.weight = QFont::DemiBold;
    layout->addWidget(Text::plain(QStringLiteral("Pubblica in bacheca"), titleStyle));
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("publishText"));
    m_editor->setPlaceholderText(QStringLiteral("Scrivi una comunicazione per l’azienda"));
    m_editor->setFixedWidth(480);
    const int line = QFontMetrics(m_editor->font()).lineSpacing();
    m_editor->setMinimumHeight(5 * line + 16);
    m_editor->setMaximumHeight(10 * line + 16);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editor->toPlainText().size() > kMaxLength) {
            const QSignalBlocker blocker(m_editor);
            m_editor->setPlainText(m_editor->toPlainText().left(kMaxLength));
            m_editor->moveCursor(QTextCursor::End);
        }
    });
    layout->addWidget(m_editor);
    m_publish = addChatDialogButtons(this, layout, QStringLiteral("Pubblica"), QStringLiteral("publishButton"));
    m_publish->setDefault(true);
    connect(m_publish, &QPushButton::clicked, this, [this] {
        const QString text = m_editor->toPlainText().trimmed();
        if (text.isEmpty())
            return;
        *m_result = text;
        accept();
    });
    QTimer::singleShot(0, m_editor, [editor = m_editor] { editor->setFocus(); });
}
