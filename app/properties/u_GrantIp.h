#pragma once

#include <QDialog>
#include <memory>

class QLineEdit;
namespace Ui {
class TfmGrantIp;
}

// "Access Permited IP": one access-control entry, a base address and a group size. The
// properties dialog presets both texts, runs it modally and reads them on OK. It keeps its
// texts between uses, so the address typed last is offered again.
class TfmGrantIp : public QDialog {
    Q_OBJECT
public:
    explicit TfmGrantIp(QWidget* parent = nullptr);
    ~TfmGrantIp() override;

    QLineEdit* ed_ip() const;
    QLineEdit* ed_size() const;

    // Leaving the address field: a text the lenient address parser refuses is reported and
    // the focus goes back; the text stays as typed. True when the field may be left.
    bool ed_ipExit();
    // OK: closes the dialog only when both fields hold what the entry can store.
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TfmGrantIp> ui;
};
