// The columns of Outlook's CSV export of contacts in English, German,
// French and Spanish. Outlook names its columns in the language it runs in;
// Zarn reads every language's column as it reads the English one, so one
// set of rules (CsvColumns.cpp) serves them all. Google's own export
// names its columns in English whatever the language, so the English rules
// read it.

#include "interop/CsvColumns.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// One column: its English name, then its German, French and Spanish names.
// A language may name it in more than one way (versions differ): the names
// are separated by '|'. An empty name: the export writes the English one.
struct OutlookTitle
{
    // Only this name is taken whole, never split at '|'. Its normalized form is what a foreign
    // name is compared against, so a foreign name that normalizes to it adds no entry.
    const char16_t* english;
    // This and the next two names are split at '|' with empty parts dropped. An empty string
    // therefore adds no key at all, and such a column is left to the English rules.
    const char16_t* german;
    const char16_t* french;
    const char16_t* spanish;
};

// The table is read in row order, and within a row German comes before French and then Spanish. A
// key that normalizes the same as one already taken keeps the earlier row's English name. For
// example, French and Spanish "Télex" give one key, so the Spanish entry finds it already present.
constexpr OutlookTitle kOutlookTitles[] = {
    // The name.
    {u"Title", u"Anrede", u"Titre", u"Tratamiento"},
    {u"First Name", u"Vorname", u"Prénom", u"Nombre"},
    {u"Middle Name", u"Weitere Vornamen", u"Deuxième prénom", u"Segundo nombre"},
    {u"Last Name", u"Nachname", u"Nom", u"Apellidos"},
    {u"Suffix", u"Suffix", u"Suffixe", u"Sufijo"},
    {u"Nickname", u"Spitzname", u"Surnom", u"Apodo"},
    {u"Initials", u"Initialen", u"Initiales", u"Iniciales"},
    // The work.
    {u"Company", u"Firma", u"Société", u"Organización|Compañía"},
    {u"Department", u"Abteilung", u"Service", u"Departamento"},
    {u"Job Title", u"Position", u"Fonction", u"Puesto"},
    {u"Office Location", u"Büro", u"Bureau", u"Oficina"},
    {u"Profession", u"Beruf", u"Profession", u"Profesión"},
    {u"Manager's Name", u"Name des/der Vorgesetzten", u"Responsable", u"Nombre del director"},
    {u"Assistant's Name", u"Name Assistent", u"Nom de l'assistant(e)", u"Nombre del ayudante"},
    // The business address.
    {u"Business Street", u"Straße geschäftlich", u"Rue (bureau)", u"Calle del trabajo"},
    {u"Business Street 2", u"Straße geschäftlich 2", u"Rue (bureau) 2", u"Calle del trabajo 2"},
    {u"Business Street 3", u"Straße geschäftlich 3", u"Rue (bureau) 3", u"Calle del trabajo 3"},
    {u"Business City", u"Ort geschäftlich", u"Ville (bureau)", u"Ciudad de trabajo"},
    {u"Business State", u"Region geschäftlich", u"Dép/Région (bureau)", u"Provincia o estado de trabajo"},
    {u"Business Postal Code", u"Postleitzahl geschäftlich", u"Code postal (bureau)", u"Código postal del trabajo"},
    {u"Business Country/Region", u"Land/Region geschäftlich", u"Pays/Région (bureau)|Pays (bureau)",
     u"País o región del trabajo"},
    {u"Business Address PO Box", u"Postfach geschäftlich", u"B.P. professionnelle",
     u"Apartado postal de la dirección del trabajo"},
    // The home address.
    {u"Home Street", u"Straße privat", u"Rue (domicile)", u"Calle del domicilio"},
    {u"Home Street 2", u"Straße privat 2", u"Rue (domicile) 2", u"Calle del domicilio 2"},
    {u"Home Street 3", u"Straße privat 3", u"Rue (domicile) 3", u"Calle del domicilio 3"},
    {u"Home City", u"Ort privat", u"Ville (domicile)", u"Ciudad de residencia"},
    {u"Home State", u"Bundesland/Kanton privat", u"Dép/Région (domicile)", u"Provincia o estado de residencia"},
    {u"Home Postal Code", u"Postleitzahl privat", u"Code postal (domicile)", u"Código postal de residencia"},
    {u"Home Country/Region", u"Land/Region privat", u"Pays/Région (domicile)|Pays (domicile)",
     u"País o región de residencia|País o región del domicilio"},
    {u"Home Address PO Box", u"Postfach privat", u"Boîte postale du domicile",
     u"Apartado postal de la dirección personal"},
    // The other address.
    {u"Other Street", u"Weitere Straße", u"Rue (autre)", u"Otra calle"},
    {u"Other Street 2", u"Weitere Straße 2", u"Rue (autre) 2", u"Otra calle 2"},
    {u"Other Street 3", u"Weitere Straße 3", u"Rue (autre) 3", u"Otra calle 3"},
    {u"Other City", u"Weiterer Ort", u"Ville (autre)", u"Otra ciudad"},
    {u"Other State", u"Weiteres/r Bundesland/Kanton", u"Dép/Région (autre)", u"Otra provincia o estado"},
    {u"Other Postal Code", u"Weitere Postleitzahl", u"Code postal (autre)", u"Otro código postal"},
    {u"Other Country/Region", u"Weiteres/e Land/Region", u"Pays/Région (autre)|Pays (autre)", u"Otro país o región"},
    {u"Other Address PO Box", u"Weiteres Postfach", u"Autre boîte postale", u"Otro apartado postal"},
    // The phones and faxes.
    {u"Assistant's Phone", u"Telefon Assistent", u"Téléphone de l'assistant(e)", u"Teléfono del ayudante"},
    {u"Business Fax", u"Fax geschäftlich", u"Télécopie (bureau)", u"Fax del trabajo"},
    {u"Business Phone", u"Telefon geschäftlich", u"Téléphone (bureau)", u"Teléfono del trabajo"},
    {u"Business Phone 2", u"Telefon geschäftlich 2", u"Téléphone 2 (bureau)", u"Teléfono del trabajo 2"},
    {u"Callback", u"Rückmeldung", u"Rappel", u"Devolución de llamada"},
    {u"Car Phone", u"Autotelefon", u"Téléphone (voiture)", u"Teléfono del automóvil"},
    {u"Company Main Phone", u"Telefon Firma", u"Téléphone société", u"Número de centralita de la organización"},
    {u"Home Fax", u"Fax privat", u"Télécopie (domicile)", u"Fax particular"},
    {u"Home Phone", u"Telefon privat", u"Téléphone (domicile)", u"Particular"},
    {u"Home Phone 2", u"Telefon privat 2", u"Téléphone 2 (domicile)", u"Número de teléfono particular 2"},
    {u"ISDN", u"ISDN", u"RNIS", u"RDSI"},
    {u"Mobile Phone", u"Mobiltelefon", u"Tél. mobile", u"Móvil|Teléfono móvil|Teléfono movil"},
    {u"Other Fax", u"Weiteres Fax", u"Télécopie (autre)", u"Otro fax"},
    {u"Other Phone", u"Weiteres Telefon", u"Téléphone (autre)", u"Otro teléfono"},
    {u"Pager", u"Pager", u"Récepteur de radiomessagerie", u"Localizador"},
    {u"Primary Phone", u"Haupttelefon", u"Téléphone principal", u"Teléfono principal"},
    {u"Radio Phone", u"Mobiltelefon 2", u"Radio téléphone", u"Radioteléfono"},
    {u"TTY/TDD Phone", u"Telefon für Hörbehinderte", u"Téléphone TDD/TTY", u"Número de teletipo|Teléfono TTY/TDD"},
    {u"Telex", u"Telex", u"Télex", u"Télex"},
    // The e-mail addresses.
    {u"E-mail Address", u"E-Mail-Adresse", u"Adresse de messagerie", u"Dirección de correo electrónico"},
    {u"E-mail Type", u"E-Mail-Typ", u"Type de messagerie", u"Tipo de correo electrónico"},
    {u"E-mail Display Name", u"E-Mail: Angezeigter Name", u"Nom complet de l'adresse de messagerie",
     u"Nombre de pantalla de correo electrónico|Mostrar nombre del correo electrónico"},
    {u"E-mail 2 Address", u"E-Mail 2: Adresse", u"Adresse de messagerie 2", u"Dirección de correo electrónico 2"},
    {u"E-mail 2 Type", u"E-Mail 2: Typ", u"Type de messagerie 2", u"Tipo de correo electrónico 2"},
    {u"E-mail 2 Display Name", u"E-Mail 2: Angezeigter Name", u"Nom complet de l'adresse de messagerie 2",
     u"Nombre de pantalla de correo electrónico 2|Mostrar nombre del correo electrónico 2"},
    {u"E-mail 3 Address", u"E-Mail 3: Adresse", u"Adresse de messagerie 3",
     u"Dirección del correo electrónico 3|Dirección de correo electrónico 3"},
    {u"E-mail 3 Type", u"E-Mail 3: Typ", u"Type de messagerie 3",
     u"Tipo del correo electrónico 3|Tipo de correo electrónico 3"},
    {u"E-mail 3 Display Name", u"E-Mail 3: Angezeigter Name", u"Nom complet de l'adresse de messagerie 3",
     u"Nombre de pantalla de correo electrónico 3|Mostrar nombre del correo electrónico 3"},
    {u"Web Page", u"Webseite", u"Page Web", u"Página web"},
    // Dates and the columns Outlook fills in every row.
    {u"Birthday", u"Geburtstag", u"Anniversaire", u"Cumpleaños"},
    {u"Anniversary", u"Jahrestag", u"Anniversaire de mariage ou fête", u"Aniversario"},
    {u"Gender", u"Geschlecht", u"Sexe", u"Sexo|Género"},
    {u"Priority", u"Priorität", u"Priorité", u"Prioridad"},
    {u"Private", u"Privat", u"Privé", u"Privado"},
    {u"Sensitivity", u"Vertraulichkeit", u"Critère de diffusion", u"Confidencialidad|Sensibilidad"},
    // The rest.
    {u"Account", u"Konto", u"Compte", u"Cuenta"},
    {u"Billing Information", u"Abrechnungsinformation", u"Informations facturation", u"Facturación"},
    {u"Categories", u"Kategorien", u"Catégories", u"Categorías"},
    {u"Children", u"Kinder", u"Enfants", u"Hijos"},
    {u"Directory Server", u"Verzeichnisserver", u"Serveur d'annuaire", u"Servidor de directorio"},
    {u"Government ID Number", u"Regierungsnr.", u"Code gouvernement", u"Número de identificación oficial"},
    {u"Hobby", u"Hobby", u"Passe-temps", u"Aficiones"},
    {u"Internet Free Busy", u"Internet-Frei/Gebucht", u"Disponibilité Internet", u"Disponibilidad en Internet"},
    {u"Keywords", u"Stichwörter", u"Mots clés", u"Palabras clave"},
    {u"Language", u"Sprache", u"Langue", u"Idioma"},
    {u"Location", u"Ort", u"Emplacement", u"Ubicación"},
    {u"Mileage", u"Reisekilometer", u"Kilométrage", u"Kilometraje"},
    {u"Notes", u"Notizen", u"Notes", u"Notas"},
    {u"Organizational ID Number", u"Organisationsnr.", u"Numéro d'identification de l'organisation",
     u"Número de id. de la organización"},
    {u"Referred By", u"Empfohlen von", u"Recommandé par", u"Remitido por"},
    {u"Spouse", u"Partner", u"Conjoint(e)", u"Cónyuge"},
    {u"User 1", u"Benutzer 1", u"Utilisateur 1", u"Usuario 1"},
    {u"User 2", u"Benutzer 2", u"Utilisateur 2", u"Usuario 2"},
    {u"User 3", u"Benutzer 3", u"Utilisateur 3", u"Usuario 3"},
    {u"User 4", u"Benutzer 4", u"Utilisateur 4", u"Usuario 4"},
};

// Normalized German, French and Spanish name -> English name.
QHash<QString, QString> buildEnglishTitles()
{
    // The keys are normalized titles and the values are English names as the table writes them.
    // This is not the normalized form, so the caller gets a title it can classify like any other
    // column.
    QHash<QString, QString> english;
    for (const OutlookTitle& t : kOutlookTitles) {
        // The English name is converted once per row and used both as the value stored and as the
        // name that foreign names must not equal.
        const QString englishName = QString::fromUtf16(t.english);
        for (const char16_t* names : {t.german, t.french, t.spanish}) {
            // With Qt::SkipEmptyParts, a stray '|' or an empty entry adds nothing, and with no
            // empty key in the hash an empty title cannot match.
            for (const QString& name : QString::fromUtf16(names).split(u'|', Qt::SkipEmptyParts)) {
                // The key is the same normalization a looked-up title receives, so case, blanks
                // and punctuation do not matter. For example, "Name des/der Vorgesetzten" becomes
                // "namedesdervorgesetzten".
                const QString key = normalizedCsvTitle(name);
                // A name that is also English (Pager, Hobby, Notes) stays
                // with the English rules; the first meaning of a name wins.
                if (key != normalizedCsvTitle(englishName) && !english.contains(key))
                    english.insert(key, englishName);
            }
        }
    }
    // The finished hash is only read after this point, through the static copy in
    // englishOutlookTitle.
    return english;
}

} // namespace

// The result is empty for a title no foreign name matches. That includes an English title, whose
// normalized form is never stored as a key unless some other column's foreign name happens to
// normalize the same.
QString englishOutlookTitle(const QString& title)
{
    // The table is built on the first call only. C++ makes this static initialization thread-safe,
    // and every later call shares the same hash read-only.
    static const QHash<QString, QString> english = buildEnglishTitles();
    // The title is normalized exactly as the keys were, so "VORNAME" and "Vorname" both yield
    // "First Name". A missing key makes QHash::value return an empty QString.
    return english.value(normalizedCsvTitle(title));
}

} // namespace zarn
