#pragma once

#include <QtGui/QFont>
#include <QtWidgets/QWidget>
#include <functional>

#include "CoreTypes/Text/LocalizableText.hpp"

class QLineEdit;
class QStackedLayout;

namespace norvane::DesignSystem::Views {

/// Click-to-rename: the name as plain text, and while editing a field over a
/// private draft. A double click, Return while the name has focus (it takes
/// Tab), the Rename entry of its context menu or the caller setting
/// `editing` starts an edit with the whole name
/// selected; Return and leaving the field commit, Escape cancels. A commit
/// keeps the trimmed draft, or the old name when the draft is blank, and
/// tells `onCommit` only when the name changed, after `text` holds it.
class NVInlineEditor : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool editing READ isEditing WRITE setEditing NOTIFY editingChanged)

public:
    NVInlineEditor(QString text, CoreTypes::LocalizableText prompt,
                   CoreTypes::LocalizableText label, const QFont& font,
                   std::function<void(const QString&)> onCommit = {}, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const { return text_; }
    void setText(const QString& text);
    [[nodiscard]] bool isEditing() const { return editing_; }
    void setEditing(bool editing);

    /// The field shown while editing; its text is the draft.
    [[nodiscard]] QLineEdit* field() const { return field_; }
    /// The face shown while not editing.
    [[nodiscard]] QWidget* face() const { return face_; }

    /// Ends the edit keeping the draft (as Return does), or dropping it (as
    /// Escape does). Nothing happens when not editing.
    void commit();
    void cancel();

Q_SIGNALS:
    void textChanged(const QString& text);
    void editingChanged(bool editing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void beginEditing();
    void applyTexts();

    QString text_;
    bool editing_ = false;
    CoreTypes::LocalizableText prompt_;
    CoreTypes::LocalizableText label_;
    std::function<void(const QString&)> onCommit_;
    QStackedLayout* stack_ = nullptr;
    QWidget* face_ = nullptr;
    QLineEdit* field_ = nullptr;
    QAction* renameAction_ = nullptr;
};

}  // namespace norvane::DesignSystem::Views
