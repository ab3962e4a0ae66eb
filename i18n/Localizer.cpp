/*
 * Switches the program's language at run time: an index in the language table becomes a parsed
 * catalog, which then supplies the messages and window texts, while Qt's own texts and the feature
 * texts follow the same code. apply picks the source, a lang folder on disk or the built-in
 * resources, and both loaders end in install, which keeps the catalog in current and retranslates
 * the open windows. Windows find their entries through object names. A catalog that cannot be
 * loaded makes apply return false before anything has changed.
 */
#include "Localizer.h"

#include "Catalogs.h"
#include "FeatureTexts.h"
#include "Languages.h"
#include "PoCatalog.h"
#include "WindowTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTranslator>

namespace
{

// The property that holds what the catalogs call an object's "caption".
const char *captionProperty(const QObject *object)
{
    if (qobject_cast<const QLabel *>(object) || qobject_cast<const QAbstractButton *>(object)
        || qobject_cast<const QAction *>(object))
        return "text";
    if (qobject_cast<const QGroupBox *>(object))
        return "title";
    // No caption for other classes: ApplyWindowTexts then looks up at most a hint.
    return nullptr;
}

// Sets `property` from the entry `identifier`, if the catalog has one.
bool translateProperty(
    QObject *object, const char *property, const QString &identifier, const PoCatalog &catalog)
{
    // A missing entry counts as success, and the property keeps the text it already has. False
    // comes only from setProperty, for example when the object declares no such property.
    const PoEntry *entry = catalog.findById(identifier);
    if (!entry)
        return true;
    return object->setProperty(property, entry->msgstr);
}

// The code becomes part of a file path, so only lower-case ASCII letters pass: "de" does, "de_AT"
// or anything with a dot or slash does not.
bool isPlainCode(const QString &code)
{
    if (code.isEmpty())
        return false;
    for (QChar c : code) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    }
    return true;
}

} // namespace

Localizer::Localizer(QObject *parent)
    : QObject(parent)
{
}

Localizer::~Localizer() = default;

bool Localizer::apply(int index, QWidget *window)
{
    const QString code = LanguageCode(index);
    if (code.isEmpty())
        return false;
    // An existing lang folder replaces the built-in catalogs entirely: if it has no usable file
    // for this code, the call fails without falling back to the resources.
    if (!LangFolder().isEmpty())
        return LoadLanguageFromFolder(code, window);
    return LoadLanguageResources(code, window);
}

bool Localizer::LoadLanguageResources(const QString &code, QWidget *window)
{
    auto catalog = std::make_unique<PoCatalog>();
    if (!LoadCatalogResource(QStringLiteral("Ardenta.") + code, catalog.get()))
        return false;
    TranslateMessages(*catalog);
    install(std::move(catalog), code, window);
    return true;
}

bool Localizer::LoadLanguageFromFolder(const QString &code, QWidget *window)
{
    const QString path = FolderCatalogPath(code);
    if (path.isEmpty())
        return false;
    auto catalog = std::make_unique<PoCatalog>();
    if (!catalog->load(path))
        return false;
    TranslateMessages(*catalog);
    install(std::move(catalog), code, window);
    return true;
}

QString Localizer::FolderCatalogPath(const QString &code)
{
    if (!isPlainCode(code))
        return QString();
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (program.isEmpty())
        return QString();
    const QString folder = LangFolder();
    if (folder.isEmpty())
        return QString();
    const QDir lang(folder);
    // For a program file demo.exe and the code "de", lang/de/demo.po is tried before
    // lang/demo.de.po.
    const QString candidates[] = {
        lang.filePath(code + QLatin1Char('/') + program + QStringLiteral(".po")),
        lang.filePath(program + QLatin1Char('.') + code + QStringLiteral(".po")),
    };
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

QStringList Localizer::LangFolderCandidates()
{
    const QString name = QStringLiteral("lang");
    // Order is priority: the working directory, then the program's directory, then the user's data
    // directory.
    QStringList folders { QDir::current().absoluteFilePath(name) };
    const QString beside = QCoreApplication::applicationDirPath();
    if (!beside.isEmpty())
        folders << QDir(beside).absoluteFilePath(name);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty())
        folders << QDir(data).absoluteFilePath(name);
    return folders;
}

QString Localizer::LangFolder()
{
    const QStringList folders = LangFolderCandidates();
    for (const QString &folder : folders) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

void Localizer::install(std::unique_ptr<PoCatalog> catalog, const QString &code, QWidget *window)
{
    installQtTranslator(code);
    FeatureTexts::setLanguage(code);
    // The parameter is empty after this move, so the catalog is reached through current from here
    // on. applyWindowTexts reads it too, hence the assignment before the window loop.
    current = std::move(catalog);
    WindowTexts::setCatalog(*current);

    QList<QWidget *> windows;
    if (window)
        windows.append(window);
    const QList<QWidget *> others = QApplication::topLevelWidgets();
    for (QWidget *w : others) {
        // The caller's window is already first in the list and must not be translated twice.
        if (w != window && w->objectName() == QLatin1String(MainFormName))
            windows.append(w);
    }
    for (QWidget *w : windows) {
        if (!applyWindowTexts(w)) {
            // The messages and Qt's texts stay switched; the rest of the
            // windows are left as they are.
            // Window-modal, without a nested loop: the caller goes on.
            auto *box
                = new QMessageBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                    QStringLiteral("blad"), QMessageBox::Ok, window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            break;
        }
    }
}

void Localizer::installQtTranslator(const QString &code)
{
    qtTranslator.reset(); // a deleted translator removes itself from the application
    auto translator = std::make_unique<QTranslator>();
    // installTranslator takes no ownership, so qtTranslator keeps the object alive. If loading
    // fails, the local pointer deletes it and no Qt translator stays installed.
    if (translator->load(
            QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        qtTranslator = std::move(translator);
    }
}

// Stops at the first property that cannot be set; those set earlier keep their new text.
bool Localizer::ApplyWindowTexts(QWidget *window, const PoCatalog &catalog)
{
    if (!window)
        return false;
    const QString prefix = QLatin1String(WindowKeyPrefix);

    if (!translateProperty(window, "windowTitle", prefix + QStringLiteral("caption"), catalog)
        || !translateProperty(window, "toolTip", prefix + QStringLiteral("hint"), catalog))
        return false;

    const QList<QObject *> owned = window->findChildren<QObject *>();
    for (QObject *object : owned) {
        const QString name = object->objectName().toLower();
        if (name.isEmpty())
            continue;
        // An object named "BtnSave" is looked up as the prefix plus "btnsave.caption" and
        // "btnsave.hint".
        const QString base = prefix + name + QLatin1Char('.');
        if (const char *caption = captionProperty(object)) {
            if (!translateProperty(object, caption, base + QStringLiteral("caption"), catalog))
                return false;
        }
        // Other owned objects, such as layouts, have no toolTip property; setting it would return
        // false and end the whole pass.
        if (object->isWidgetType() || qobject_cast<QAction *>(object)) {
            if (!translateProperty(object, "toolTip", base + QStringLiteral("hint"), catalog))
                return false;
        }
    }
    return true;
}

bool Localizer::applyWindowTexts(QWidget *window) const
{
    // Before the first catalog is installed there is nothing to apply, which counts as success.
    return !current || ApplyWindowTexts(window, *current);
}

void Localizer::FillLanguageBox(QComboBox *box)
{
    box->clear();
    for (int i = 0; i < LanguageCount; ++i)
        box->addItem(LanguageName(LanguageCode(i)));
    // Adding the first item to an empty box selects it, so the selection is cleared again.
    box->setCurrentIndex(-1);
}

void Localizer::RenameLanguageItems(QComboBox *box)
{
    // Changes the texts in place, so the user's selection survives; rows keep the order of
    // LanguageCodes.
    for (int i = 0; i < LanguageCount && i < box->count(); ++i)
        box->setItemText(i, LanguageName(LanguageCode(i)));
}

int Localizer::StartupIndex()
{
    // "de_AT" gives 4, the place of "de"; with no match the result is -1, which apply rejects.
    return StartupLanguageIndex(QLocale::system().name());
}
