// Choice cards: a group of clickable cards of which one is chosen (wizard options, template icons
// and colours), made to work from the keyboard as radio buttons do. The chosen card, or else the
// first, is the group's one Tab stop; the arrows move to the neighbouring card and choose it; Enter
// and Space choose the focused one. A card is chosen through its own click handler.

(() => {
  const choiceCards = {
    // Fills `container` with one card for each entry of `choices` (name to value), as one group:
    // `dress(card, name, value)` gives a card its face, `choose(name, value)` runs when it is clicked.
    fill(container, className, choices, dress, choose) {
      if (!container) return;
      container.setAttribute('role', 'radiogroup');
      container.replaceChildren();
      for (const [name, value] of Object.entries(choices)) {
        const card = document.createElement('div');
        card.className = className;
        card.setAttribute('role', 'radio');
        card.setAttribute('aria-label', name);
        card.title = name;
        dress(card, name, value);
        card.addEventListener('click', () => choose(name, value));
        container.appendChild(card);
      }
    },

    // Marks the cards of one group (role radio; their container has role radiogroup): `isChosen`
    // says which one is chosen.
    mark(cards, isChosen) {
      const list = [...cards];
      const chosen = list.filter((card) => isChosen(card));
      list.forEach((card, index) => {
        const on = chosen.includes(card);
        card.classList.toggle('selected', on);
        card.setAttribute('aria-checked', String(on));
        card.tabIndex = on || (chosen.length === 0 && index === 0) ? 0 : -1;
      });
    },

    // Installed once by the page's start-up.
    install() {
      document.addEventListener('keydown', (event) => {
        if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing || !(event.target instanceof Element)) return;
        const card = /** @type {HTMLElement} */ (event.target.closest('[role="radio"]'));
        const group = card && card.closest('[role="radiogroup"]');
        if (!group) return;
        const cards = [...group.querySelectorAll('[role="radio"]')];
        const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
        let chosen = null;
        if (event.key === 'Enter' || event.key === ' ') chosen = card;
        else if (step) chosen = cards[(cards.indexOf(card) + step + cards.length) % cards.length];
        if (!chosen) return;
        event.preventDefault();
        /** @type {HTMLElement} */ (chosen).click();
        /** @type {HTMLElement} */ (chosen).focus({ focusVisible: true });
      });
    },
  };

  window.choiceCards = choiceCards;
})();
