// The user's own wizards in local storage, always with a sample wizard in the page's language that
// shows how steps, rules and default blocks work together. A stored text that cannot be read is kept
// under a backup key before anything replaces it; `wizardStore` is the one reader and writer of it.

(() => {
  const STORE_KEY = 'moskel-vav-custom-wizards';
  // Where an unreadable store's text is kept instead of being overwritten.
  const STORE_BACKUP_KEY = 'moskel-vav-custom-wizards-backup';
  const SAMPLE_ID = 'sample_email_wizard';
  // The built-in wizards of every language; a user's wizard never takes one of these ids.
  const BUILTIN_IDS = new Set(['analyze', 'translate', 'summary']
    .flatMap((kind) => ['ja', 'en', 'fr'].map((locale) => `${kind}_${locale}`)));

  const wt = pageHelpers.text;

  function documentLocale() {
    return (document.documentElement.getAttribute('lang') || '').slice(0, 2) || 'ja';
  }

  function notify(message) {
    if (typeof window.alert === 'function') window.alert(message); // browser
  }

  // The user's wizards: a list of records. A text that cannot be read whole is kept under the backup
  // key, and the user is told once.
  function customWizardStore() {
    return window.pageStore.openList(STORE_KEY, {
      aside: STORE_BACKUP_KEY,
      onUnreadable: () => notify(wt('wizard.custom.store.corrupt', 'The stored custom wizards could not be read.')),
    });
  }
  customWizardStore();

  function randomSuffix() {
    return Math.random().toString(36).slice(2, 6);
  }

  // "custom_<ms>_<random>", not yet in `taken`.
  function freshImportId(taken) {
    let id;
    do {
      id = `custom_${Date.now()}_${randomSuffix()}`;
    } while (taken.has(id));
    return id;
  }

  // --- The sample wizard ------------------------------------------------------------------------

  // [member, ja, en, fr]
  const SAMPLE_TEXTS = {
    name: ['メール作成アシスタント（サンプル）', 'Email Assistant (Sample)', 'Assistant e-mail (Exemple)'],
    description: ['ステップ→ブロックルール→既定ブロックの関係を理解するためのサンプルです',
      'A sample to understand the relationship between Steps → Block Rules → Default Blocks',
      'Un exemple pour comprendre la relation entre Étapes → Règles de blocs → Blocs par défaut'],
    sceneTitle: ['場面を選択', 'Select Scene', 'Choisir le contexte'],
    sceneDescription: ['メールの場面を選んでください。この値がブロックルールの「条件」になります。',
      'Choose the email context. This value becomes the "condition" in block rules.',
      'Choisissez le contexte de l\'e-mail. Cette valeur devient la "condition" dans les règles.'],
    businessLabel: ['ビジネス', 'Business', 'Professionnel'],
    businessDescription: ['条件値 "business" → ルール1,2 で使用', 'Condition value "business" → used in Rule 1, 2',
      'Valeur "business" → utilisée dans Règle 1, 2'],
    casualLabel: ['カジュアル', 'Casual', 'Décontracté'],
    casualDescription: ['条件値 "casual" → ルール3 で使用', 'Condition value "casual" → used in Rule 3',
      'Valeur "casual" → utilisée dans Règle 3'],
    purposeTitle: ['目的を選択', 'Select Purpose', 'Choisir l\'objectif'],
    purposeDescription: ['何のためのメールですか？ステップ1の値と組み合わせてルールが決まります。',
      'What is the email for? Combined with Step 1 to determine which rule applies.',
      'Quel est le but de l\'e-mail ? Combiné avec l\'Étape 1 pour déterminer la règle.'],
    requestLabel: ['依頼', 'Request', 'Demande'],
    requestDescription: ['条件値 "request" → ルール1 で使用', 'Condition value "request" → used in Rule 1',
      'Valeur "request" → utilisée dans Règle 1'],
    reportLabel: ['報告', 'Report', 'Rapport'],
    reportDescription: ['条件値 "report" → ルール2 で使用', 'Condition value "report" → used in Rule 2',
      'Valeur "report" → utilisée dans Règle 2'],
    thanksLabel: ['お礼', 'Thanks', 'Remerciement'],
    thanksDescription: ['条件値 "thanks" → ルール3 で使用', 'Condition value "thanks" → used in Rule 3',
      'Valeur "thanks" → utilisée dans Règle 3'],
  };

  // [scene, purpose (null: the fallback chain), Japanese chain, English and French chain]; a block is
  // [type without "moskel_", default text].
  const SAMPLE_CHAINS = [
    ['business', 'request',
      [['noun', 'ビジネスメール'], ['particle_wo'], ['noun', '依頼内容'], ['particle_ni'], ['verb_create']],
      [['article_please'], ['verb_create'], ['article_a'], ['noun', 'business email']]],
    ['business', 'report',
      [['noun', '報告書'], ['particle_wo'], ['verb_summarize']],
      [['article_please'], ['verb_summarize'], ['article_the'], ['noun', 'report']]],
    ['casual', 'thanks',
      [['noun', 'お礼メール'], ['particle_wo'], ['verb_create']],
      [['verb_create'], ['article_a'], ['noun', 'thank-you email']]],
    [null, null,
      [['noun', 'メール'], ['particle_wo'], ['verb_create']],
      [['verb_create'], ['article_a'], ['noun', 'email']]],
  ];

  function sampleBlocks(chain) {
    return chain.map(([type, text]) => ({ block_type: 'moskel_' + type, default_value: text ?? null, value_from_step: null }));
  }

  function createSampleWizard() {
    const locale = documentLocale();
    const column = { en: 1, fr: 2 }[locale] ?? 0;
    const text = (member) => SAMPLE_TEXTS[member][column];
    const option = (value) => ({ value, label: text(value + 'Label'), description: text(value + 'Description') });
    const step = (id, values) => ({
      id, title: text(id + 'Title'), description: text(id + 'Description'), input_type: 'radio',
      options: values.map(option), required: true,
    });
    const japanese = locale === 'ja';
    const chainOf = (row) => sampleBlocks(japanese ? row[2] : row[3]);
    return {
      id: SAMPLE_ID,
      name: text('name'),
      description: text('description'),
      icon: '📧',
      isCustom: true,
      isSample: true,
      steps: [step('scene', ['business', 'casual']), step('purpose', ['request', 'report', 'thanks'])],
      block_rules: SAMPLE_CHAINS.filter((row) => row[0] !== null)
        .map((row) => ({ conditions: { scene: row[0], purpose: row[1] }, blocks: chainOf(row) })),
      fallback_blocks: chainOf(SAMPLE_CHAINS[SAMPLE_CHAINS.length - 1]),
    };
  }

  // --- The store ------------------------------------------------------------------------------

  class WizardStore {
    constructor() {
      this.SAMPLE_ID = SAMPLE_ID;
    }

    createSampleWizard() {
      return createSampleWizard();
    }

    readStore() {
      const { value, readable } = customWizardStore().load();
      return { wizards: value || [], readable };
    }

    // The stored wizards with the sample in the current language, which every read puts in place.
    loadCustomWizards() {
      const { wizards, readable } = this.readStore();
      const sample = createSampleWizard();
      const stored = wizards.find((wizard) => wizard.id === SAMPLE_ID);
      if (!stored) {
        wizards.unshift(sample);
      } else {
        for (const member of ['name', 'description', 'steps', 'block_rules', 'fallback_blocks']) {
          stored[member] = sample[member];
        }
      }
      // An unreadable store is never overwritten by a read; only the user's next change replaces it.
      if (readable) this.saveCustomWizards(wizards);
      return wizards;
    }

    // Whether the list was stored.
    saveCustomWizards(wizards) {
      try {
        customWizardStore().save(JSON.stringify(wizards));
        return true;
      } catch (error) {
        console.error('Failed to save custom wizards:', error);
        return false;
      }
    }

    // Stores the list for a change the user asked for; a refusal is told and the caller stops.
    storeChange(wizards) {
      if (this.saveCustomWizards(wizards)) return true;
      notify(wt('wizard.custom.store.saveFailed', 'The custom wizards could not be saved.'));
      return false;
    }

    // Each answers the stored list when the change was stored, else null.
    addCustomWizard(wizard) {
      const stored = this.loadCustomWizards();
      const taken = new Set([...stored.map((entry) => entry.id), ...BUILTIN_IDS]);
      let id = `custom_${Date.now()}`;
      if (taken.has(id)) id = freshImportId(taken);
      const record = Object.assign(wizard, { id, isCustom: true });
      stored.push(record);
      return this.storeChange(stored) ? stored : null;
    }

    updateCustomWizard(id, wizard) {
      const stored = this.loadCustomWizards();
      const index = stored.findIndex((entry) => entry.id === id);
      if (index < 0) return null;
      stored[index] = Object.assign(wizard, { id, isCustom: true });
      return this.storeChange(stored) ? stored : null;
    }

    deleteCustomWizard(id) {
      const stored = this.loadCustomWizards().filter((entry) => entry.id !== id);
      return this.storeChange(stored) ? stored : null;
    }

    // Copies of the imported records with ids unique among the built-in wizards, the records kept
    // in the store and each other. Only the record stored as the sample keeps the sample flag.
    withUniqueIds(records, kept) {
      const taken = new Set([...BUILTIN_IDS, ...kept.map((wizard) => wizard.id)]);
      return records.map((record) => {
        const copy = { ...record };
        const own = typeof copy.id === 'string' && copy.id !== '' ? copy.id : null;
        copy.id = own && !taken.has(own) ? own : freshImportId(taken);
        taken.add(copy.id);
        copy.isCustom = true;
        if (copy.id !== SAMPLE_ID) delete copy.isSample;
        return copy;
      });
    }
  }

  window.wizardStore = new WizardStore();
})();
