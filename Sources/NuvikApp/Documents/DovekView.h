// The maker's page: who makes Nuvik, what comes next (with the mark drawing itself), three
// principles, and the ways to get in touch. It only opens links.
#pragma once

#include <QScrollArea>

namespace nuvik {

class DovekWireframe;

class DovekView : public QScrollArea {
    Q_OBJECT
public:
    explicit DovekView(QWidget* parent = nullptr);
    DovekWireframe* wireframe() const { return wireframe_; }

private:
    DovekWireframe* wireframe_;
};

} // namespace nuvik
