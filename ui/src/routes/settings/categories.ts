// The categories of the settings page and the search over their titles and keywords.

export type CategoryId = 'common' | 'organization' | 'about';

export interface SettingsCategory {
  id: CategoryId;
  titleKey: string;
  // Words a user might search for, in the languages the users speak.
  keywords: readonly string[];
}

export const SETTINGS_CATEGORIES: readonly SettingsCategory[] = [
  {
    id: 'common',
    titleKey: 'components.settings.generalcategory',
    keywords: [
      'algemeen', 'systeem', 'open', 'startup', 'opstarten', 'autostart', 'keep running', 'blijven draaien',
      'sluiten', 'applicatie', 'general', 'common', 'system', 'application', 'close', 'maximized', 'maximize',
      'gemaximaliseerd', 'maximiert', 'maximisée', 'allgemein', 'anwendung', 'schließen', 'général', 'système',
      'fermer'
    ]
  },
  {
    id: 'organization',
    titleKey: 'components.settings.organizationcategory',
    keywords: [
      'organisatie', 'omgeving', 'account', 'profiel', 'url', 'bewerken', 'beheer', 'organization', 'environment',
      'profile', 'edit', 'manage', 'management', 'organisation', 'umgebung', 'konto', 'profil', 'bearbeiten',
      'verwaltung', 'organisation', 'environnement', 'compte', 'profil', 'modifier', 'gestion'
    ]
  },
  {
    id: 'about',
    titleKey: 'components.settings.aboutcategory',
    keywords: [
      'over', 'versie', 'velk', 'software', 'desktop wrapper', 'info', 'informatie', 'about', 'version',
      'information', 'über', 'version', 'information', 'à propos', 'version', 'information'
    ]
  }
];

// The categories that match `search` (all of them for a blank search), in their order. A
// category matches when its translated title or one of its keywords contains the search
// text, without regard to case.
export function visibleCategories(search: string, translate: (key: string) => string): SettingsCategory[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...SETTINGS_CATEGORIES];
  return SETTINGS_CATEGORIES.filter(
    (category) =>
      translate(category.titleKey).toLowerCase().includes(needle) ||
      category.keywords.some((keyword) => keyword.toLowerCase().includes(needle))
  );
}
