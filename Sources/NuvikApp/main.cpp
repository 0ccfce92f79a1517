// The application's entry: one QApplication with the program's typefaces and dark palette.
#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvik"));
    QApplication::setOrganizationName(QStringLiteral("Nuvik"));
    QTextStream(stderr) << "nuvik: the main window is not part of this build yet\n";
    return 1;
}
