// The floor for start-up and memory: a Qt Widgets program that shows one
// window and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(295, 178);
    window.show();
    return QApplication::exec();
}
