#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TfmNetInfo;
}

namespace velna {
struct AdapterList;
}

// The PC's own network settings: its first usable IPv4 address, that address's mask and the
// router of the same adapter, and, expanded, the listing of every adapter. Each showing
// lists the adapters anew; the expansion stays as the user left it.
class TfmNetInfo : public QDialog {
    Q_OBJECT
public:
    // Where the adapters come from; the running system unless a test gives its own.
    using AdapterSource = std::function<velna::AdapterList()>;
    explicit TfmNetInfo(QWidget* parent = nullptr, AdapterSource source = {});
    ~TfmNetInfo() override;

    // Both picture buttons; byButton false is the call at creation, which only lays out.
    void btExpandClick(bool byButton = true);
    bool expanded() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void InfoButtonShow();
    void ListAdapters();

    std::unique_ptr<Ui::TfmNetInfo> ui_;
    AdapterSource source_;
};
