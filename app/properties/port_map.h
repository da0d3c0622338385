#pragma once

#include <QDialog>
#include <memory>

class QLineEdit;
namespace Ui {
class TfmPortMap;
}
namespace velna {
struct PortMapValues;
}

// "Port mapping entry": one port-mapping entry (local station, remote station, remote address,
// remote port, group size). The properties dialog presets the five texts, chooses which fields
// show (SetMode), runs it modally and reads the texts on OK. It keeps its texts between uses.
class TfmPortMap : public QDialog {
    Q_OBJECT
public:
    explicit TfmPortMap(QWidget* parent = nullptr);
    ~TfmPortMap() override;

    QLineEdit* ed_ost() const;
    QLineEdit* ed_mst() const;
    QLineEdit* ed_mip() const;
    QLineEdit* ed_port() const;
    QLineEdit* ed_size() const;

    // 0: every field; 1: only the remote address and port; 2: all but the remote station.
    // Any other value changes nothing.
    void SetMode(int mode);
    int mode() const { return mode_; }
    // The properties dialog's group mode (0 consecutive stations, 1 consecutive addresses),
    // which decides whether the remote group must end at station 254.
    void setGroupMode(int groupMode) { groupMode_ = groupMode; }

    // Exit checks, true when the field may be left (the focus goes back otherwise);
    // ed_ostExit tells its two fields apart by their Tag (ed_ost 0, ed_mst 1).
    bool ed_ostExit(QLineEdit* sender);
    bool ed_mipExit();
    bool ed_sizeExit();
    bool ed_portExit();
    // OK: closes the dialog only when the entry can be stored as it stands. Only the fields
    // that the mode shows are checked: a hidden one may hold anything from an earlier use.
    void BitBtn1Click();
    // The entry as OK let it through. A hidden field counts with its value when that fits the
    // entry's byte, else as remote station 0, local station 1, group size 1.
    velna::PortMapValues entryValues() const;

private:
    bool fieldsStorable();
    bool stationsShown() const { return mode_ != 1; }
    bool remoteStationShown() const { return mode_ == 0; }

    std::unique_ptr<Ui::TfmPortMap> ui;
    int mode_ = 0;
    int groupMode_ = 0;
};
