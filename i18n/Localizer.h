// Switches the program's language: the messages, the texts of the open
// windows and Qt's own texts, taken from the built-in catalogs or, when there
// is a folder "lang" (see LangFolder), from catalog files in it. Keeps the
// catalog last applied (for windows opened later) and Qt's translator.
// Windows must not answer QEvent::LanguageChange with uic's retranslateUi():
// that would put the design texts back over the catalog's.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class PoCatalog;
class QComboBox;
class QTranslator;
class QWidget;

class Localizer : public QObject
{
    Q_OBJECT
public:
    explicit Localizer(QObject *parent = nullptr);
    ~Localizer() override;

    // Applies language `index` of LanguageCodes: from the folder "lang" when
    // there is one, otherwise from the built-in catalogs. `window` (the main window) gets its texts
    // first and is the parent of the failure box. Returns whether the messages were translated; an
    // index outside 0..4 changes nothing.
    bool apply(int index, QWidget *window = nullptr);

    // The built-in catalog of `code` ("de"): messages, Qt's texts, then the
    // texts of every open window. A missing or unreadable catalog changes
    // nothing and returns false.
    bool LoadLanguageResources(const QString &code, QWidget *window = nullptr);

    // The same from the file FolderCatalogPath(code). No file, or a file that
    // does not parse, changes nothing, shows nothing and returns false.
    bool LoadLanguageFromFolder(const QString &code, QWidget *window = nullptr);

    // The catalog file for `code` in the folder LangFolder():
    // "lang/<code>/<program>.po", else "lang/<program>.<code>.po", <program>
    // being the executable's name without extension. Empty when neither
    // exists.
    static QString FolderCatalogPath(const QString &code);

    // Where a folder "lang" is looked for, in this order: the working
    // directory, the executable's folder (where users drop it), the user's
    // data folder (QStandardPaths::AppDataLocation, writable where the
    // program is installed). Absolute paths of the "lang" folders.
    static QStringList LangFolderCandidates();
    // The first of them that exists; empty when none does.
    static QString LangFolder();

    // The catalogs key the main window's texts by this prefix and the object
    // name, whatever the window's class is called: renaming a class must
    // never drop its translations.
    static constexpr const char *WindowKeyPrefix = "tfmain.";
    // The main window's form (its objectName); only it has catalog texts.
    static constexpr const char *MainFormName = "TFMain";

    // Sets the texts of `window` (the main window's form) and of the widgets
    // and actions it owns from `catalog`: each text is looked up by
    // WindowKeyPrefix + "<object name>.<caption|hint>" in lower case
    // ("tfmain.bread.hint"), the window title by "tfmain.caption". A text
    // without an entry keeps what it has. False when a translation could not
    // be written into its property.
    static bool ApplyWindowTexts(QWidget *window, const PoCatalog &catalog);
    // The same with the catalog last applied; true when none has been.
    bool applyWindowTexts(QWidget *window) const;

    // The catalog last applied, or null before the first switch.
    const PoCatalog *catalog() const { return current.get(); }
    // Whether Qt's own texts (dialog buttons etc.) are translated now.
    bool hasQtTranslation() const { return qtTranslator != nullptr; }

    // The language box (CBLang): its five names in table order, no
    // selection; and renaming its items in place with the current names,
    // keeping the selection.
    static void FillLanguageBox(QComboBox *box);
    static void RenameLanguageItems(QComboBox *box);

    // The start-up language: the one asked for on the command line, else the
    // system's locale (LANG and LC_ALL reach it through QLocale::system()):
    // an index into LanguageCodes, or -1.
    static int StartupIndex();
    // The language of "--lang CODE" (a code or a locale name); empty: none.
    static void SetRequestedLanguage(const QString &code);

private:
    void install(std::unique_ptr<PoCatalog> catalog, const QString &code, QWidget *window);
    void installQtTranslator(const QString &code);

    std::unique_ptr<PoCatalog> current;
    std::unique_ptr<QTranslator> qtTranslator;
};
