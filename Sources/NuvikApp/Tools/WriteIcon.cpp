// Build tool: writes the application's icon, as the window shows it, to a PNG file of the given size.
#include <QGuiApplication>
#include <QPixmap>
#include <QTextStream>

#include "NuvikApp/Kit/AppIcon.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: nuvik-write-icon <file.png> <size>\n";
        return 2;
    }
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    if (size <= 0 || !nuvik::appIconImage(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        QTextStream(stderr) << "nuvik-write-icon: could not write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
