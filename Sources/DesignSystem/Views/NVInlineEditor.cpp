#include "DesignSystem/Views/NVInlineEditor.hpp"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QFocusEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>

#include "DesignSystem/Components/NVInlineEditor.hpp"
#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSurface.hpp"

namespace norvane::DesignSystem::Views {

namespace {

/// The name on one line, shortened in the middle when it does not fit, in
/// the text colour of the palette it is drawn with.
class NameFace final : public QWidget {
public:
    explicit NameFace(const QFont& font) {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setContextMenuPolicy(Qt::ActionsContextMenu);
        // Reached with Tab, so that Return can start an edit, as its hint says.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleRole(this, QAccessible::StaticText);
    }

    void setName(const QString& name) {
        name_ = name;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(name_))) + 2 * kInset,
                     fieldHeight());
    }
    QSize minimumSizeHint() const override { return QSize(4 * kInset, fieldHeight()); }

    /// As tall as the field, so that the two faces swap without a jump.
    int fieldHeight() const {
        QLineEdit probe;
        probe.setFont(font());
        return std::max(probe.sizeHint().height(), qRound(NVMetrics::compactControlHeight));
    }

    // The field's text starts a few pixels in; the name starts there too.
    static constexpr int kInset = 4;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(nvColor(NVColors::text, palette()));
        const QRect area = rect().adjusted(kInset, 0, -kInset, 0);
        const QString shown =
            QFontMetricsF(font()).elidedText(name_, Qt::ElideMiddle, area.width());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (hasFocus() && keyboardFocus_) {
            paintFocusRing(painter, rect(), NVRadius::control, 1, palette());
        }
    }

    // The ring shows focus that came from the keyboard, not from a click or
    // from the window opening; a popup coming and going changes nothing.
    void focusInEvent(QFocusEvent* event) override {
        const auto reason = event->reason();
        if (reason != Qt::PopupFocusReason) {
            keyboardFocus_ =
                reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason;
        }
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        if (event->reason() != Qt::PopupFocusReason) {
            keyboardFocus_ = false;
        }
        QWidget::focusOutEvent(event);
    }

private:
    QString name_;
    bool keyboardFocus_ = false;
};

}  // namespace

NVInlineEditor::NVInlineEditor(QString text, CoreTypes::LocalizableText prompt,
                               CoreTypes::LocalizableText label, const QFont& font,
                               std::function<void(const QString&)> onCommit, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      prompt_(std::move(prompt)),
      label_(std::move(label)),
      onCommit_(std::move(onCommit)) {
    setFont(font);
    auto* face = new NameFace(font);
    face_ = face;
    field_ = new QLineEdit;
    field_->setFont(font);
    field_->setFixedHeight(face->fieldHeight());
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(face_);
    stack_->addWidget(field_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    renameAction_ = new QAction(face_);
    connect(renameAction_, &QAction::triggered, this, [this] { setEditing(true); });
    face_->addAction(renameAction_);

    face_->installEventFilter(this);
    field_->installEventFilter(this);
    setFocusProxy(face_);
    applyTexts();
}

void NVInlineEditor::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    applyTexts();
    Q_EMIT textChanged(text_);
}

void NVInlineEditor::setEditing(bool editing) {
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    if (editing_) {
        beginEditing();
    } else {
        // Focus goes back to the face, so leaving the field is not taken
        // for a commit of its own.
        stack_->setCurrentWidget(face_);
        setFocusProxy(face_);
    }
    Q_EMIT editingChanged(editing_);
}

void NVInlineEditor::beginEditing() {
    field_->setText(text_);
    stack_->setCurrentWidget(field_);
    setFocusProxy(field_);
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
    // Taking focus by a click may move the cursor after this turn; select
    // again once the events of this turn are done.
    QTimer::singleShot(0, field_, [this] {
        if (editing_) {
            field_->selectAll();
        }
    });
}

void NVInlineEditor::commit() {
    if (!editing_) {
        return;
    }
    const std::string kept =
        DesignSystem::NVInlineEditor::accepted(field_->text().toStdString(), text_.toStdString());
    setEditing(false);
    const QString value = QString::fromStdString(kept);
    if (value != text_) {
        setText(value);
        if (onCommit_) {
            onCommit_(value);
        }
    }
}

void NVInlineEditor::cancel() {
    if (!editing_) {
        return;
    }
    field_->setText(text_);
    setEditing(false);
}

bool NVInlineEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == face_ && event->type() == QEvent::MouseButtonDblClick) {
        setEditing(true);
        return true;
    }
    if (watched == face_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            setEditing(true);
            return true;
        }
    }
    if (watched == field_) {
        switch (event->type()) {
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    commit();
                    return true;
                }
                if (key == Qt::Key_Escape) {
                    cancel();
                    return true;
                }
                break;
            }
            case QEvent::ShortcutOverride: {
                // Escape belongs to the field while editing, not to a dialog.
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Escape) {
                    key->accept();
                    return true;
                }
                break;
            }
            case QEvent::FocusOut: {
                // A popup (the field's own menu) does not end the edit; the
                // window losing activation does, as leaving the field does.
                if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                    commit();
                }
                break;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NVInlineEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
    QWidget::changeEvent(event);
}

void NVInlineEditor::applyTexts() {
    static_cast<NameFace*>(face_)->setName(text_);
    const QString label = qtText(label_);
    field_->setPlaceholderText(qtText(prompt_));
    renameAction_->setText(qtText(NVStrings::rename()));
    for (QWidget* widget : {static_cast<QWidget*>(this), face_, static_cast<QWidget*>(field_)}) {
        widget->setAccessibleName(label);
        widget->setAccessibleDescription(text_);
    }
    face_->setWhatsThis(qtText(NVStrings::inlineEditorBeginHint()));
    field_->setWhatsThis(qtText(NVStrings::inlineEditorCommitHint()));
}

}  // namespace norvane::DesignSystem::Views
