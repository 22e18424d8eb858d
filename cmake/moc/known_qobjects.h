// Qt's QObject classes that signals, slots and invokables here take by pointer. moc registers the
// meta-type of such an argument only for a class it knows is a QObject, which it learns from the
// class's declaration; our moc does not read Qt's headers, so they are declared to it here.
// Read by moc only.
class QWidget { Q_OBJECT };
