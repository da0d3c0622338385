#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfmUpdateMsg;
}

// Modeless message while a write or a set-MAC waits for its acknowledgement; the engine
// shows and closes it.
class TfmUpdateMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfmUpdateMsg(QWidget* parent = nullptr);
    ~TfmUpdateMsg() override;

    void setMessage(const QString& text);
    QString message() const;

private:
    std::unique_ptr<Ui::TfmUpdateMsg> ui_;
};
