// The LAN dialog: switches LAN sharing on and off, lists the other copies found on the network,
// sends the workspace to one of them and accepts or rejects what others offer. The backend never
// calls the page, so while the dialog is open and sharing runs it asks for peers and offers on timers.
// Everything a peer or the backend says goes into the page as text, never as markup.

(() => {
  const PEER_POLL_MS = 3000;
  const OFFER_POLL_MS = 2000;
  const MESSAGE_MS = 5000;

  const { errorText } = pageHelpers;

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = String(text);
    return node;
  }

  // An element holding the text of a translation key, written anew at each change of language.
  function makeTranslated(tag, className, key) {
    return window.i18n.setTranslatedText(make(tag, className), key);
  }

  class LanShareManager {
    constructor() {
      this.invoke = null;
      this.isSharing = false;
      this.peerPollInterval = null;
      this.pollInterval = null;
      // A start or stop waiting for its answer: the toggle stays disabled meanwhile, so that a
      // second click cannot start a second discovery.
      this.togglePending = false;
    }

    async init() {
      this.invoke = pageHelpers.bridgeInvoke();
      if (!this.invoke) {
        console.error('LanShareManager: the backend bridge is not available; LAN sharing is unavailable');
        return;
      }
      this.setupEventListeners();
      // After a reload the backend may still be sharing: the page follows it.
      await this.readSharingState();
      console.log('LanShareManager initialized');
    }

    setupEventListeners() {
      pageHelpers.wireDialog(document.getElementById('lanShareModal'), {
        btnLanShare: () => this.showModal(),
        btnCloseLanModal: () => this.hideModal(),
        btnToggleSharing: () => this.toggleSharing(),
        btnRefreshPeers: () => this.refreshPeers(),
      }, () => this.hideModal());
    }

    // Takes the sharing state from the backend; a failed request leaves what the page knew.
    async readSharingState() {
      if (!this.invoke) return;
      try {
        const status = await this.invoke('get_lan_sharing_status');
        if (status && typeof status.isRunning === 'boolean') this.isSharing = status.isRunning;
      } catch (error) {
        console.error('Failed to read the LAN sharing status:', error);
      }
      this.updateSharingUI();
    }

    isOpen() {
      const modal = document.getElementById('lanShareModal');
      return Boolean(modal && modal.classList.contains('modal-visible'));
    }

    async showModal() {
      const modal = document.getElementById('lanShareModal');
      if (modal) modal.classList.add('modal-visible');
      this.updateSharingUI();
      if (!this.togglePending) await this.readSharingState();
      if (this.isSharing && this.isOpen()) this.startPolling();
    }

    hideModal() {
      const modal = document.getElementById('lanShareModal');
      if (modal) modal.classList.remove('modal-visible');
      this.stopPeerPolling();
      this.stopTransferPolling();
      // Offers shown now may be answered or gone by the time the dialog opens again: none is shown
      // with live buttons before the backend has listed it anew.
      this.renderPendingOffers([]);
    }

    startPolling() {
      this.startPeerPolling();
      this.startTransferPolling();
    }

    async toggleSharing() {
      if (this.togglePending) return;
      if (this.isSharing) await this.stopSharing();
      else await this.startSharing();
    }

    // Runs one start or stop with the toggle disabled until it has answered.
    async whilePending(work) {
      this.togglePending = true;
      this.updateSharingUI();
      try {
        await work();
      } finally {
        this.togglePending = false;
        this.updateSharingUI();
      }
    }

    async startSharing() {
      if (!this.invoke || this.togglePending) return;
      await this.whilePending(async () => {
        try {
          const result = await this.invoke('start_lan_sharing');
          if (result && result.success) {
            this.isSharing = true;
            this.updateSharingUI();
            if (this.isOpen()) this.startPolling();
            this.showLanMessage(t('lan.started'), 'success');
          } else {
            this.showLanMessage((result && result.message) || t('lan.startFailed'), 'error');
          }
        } catch (error) {
          console.error('LAN sharing start failed:', error);
          this.showLanMessage(errorText(error), 'error');
        }
      });
    }

    async stopSharing() {
      if (!this.invoke || this.togglePending) return;
      await this.whilePending(async () => {
        try {
          const result = await this.invoke('stop_lan_sharing');
          if (result && result.success) {
            this.isSharing = false;
            this.updateSharingUI();
            this.stopPeerPolling();
            this.stopTransferPolling();
            // Without sharing no send can go out: the list must not offer the peers it last showed.
            this.renderPeerList([]);
            this.showLanMessage(t('lan.stopped'), 'success');
          } else {
            this.showLanMessage((result && result.message) || t('lan.stopFailed'), 'error');
          }
        } catch (error) {
          console.error('LAN sharing stop failed:', error);
          this.showLanMessage(errorText(error), 'error');
        }
      });
    }

    updateSharingUI() {
      const on = this.isSharing;
      const toggle = document.getElementById('btnToggleSharing');
      if (toggle) {
        window.i18n.setTranslatedText(toggle, on ? 'lan.stop' : 'lan.start');
        toggle.className = on ? 'btn-secondary lan-btn-stop' : 'btn-primary lan-btn-start';
        toggle.disabled = this.togglePending;
      }
      const status = document.getElementById('lanSharingStatus');
      if (status) window.i18n.setTranslatedText(status, on ? 'lan.status.active' : 'lan.status.inactive');
      const indicator = document.getElementById('lanStatusIndicator');
      if (indicator) indicator.className = 'lan-status-indicator ' + (on ? 'lan-status-active' : 'lan-status-inactive');
    }

    // --- Peers ---

    startPeerPolling() {
      this.stopPeerPolling();
      this.refreshPeers();
      this.peerPollInterval = setInterval(() => this.refreshPeers(), PEER_POLL_MS);
    }

    stopPeerPolling() {
      if (this.peerPollInterval !== null) clearInterval(this.peerPollInterval);
      this.peerPollInterval = null;
    }

    async refreshPeers() {
      if (!this.invoke || !this.isSharing) return;
      try {
        const result = await this.invoke('get_lan_peers');
        if (!this.isSharing) return;
        this.renderPeerList(result && Array.isArray(result.peers) ? result.peers : []);
      } catch (error) {
        console.error('Failed to get peers:', error);
      }
    }

    renderPeerList(peers) {
      const list = document.getElementById('lanPeerList');
      if (!list) return;
      if (peers.length === 0) {
        list.replaceChildren(makeTranslated('div', 'lan-no-peers', 'lan.noPeers'));
        return;
      }
      list.replaceChildren(...peers.map((peer) => {
        const row = make('div', 'lan-peer-item');
        row.dataset.peerId = String(peer.id);
        const info = make('div', 'lan-peer-info');
        info.appendChild(make('div', 'lan-peer-name', peer.name));
        info.appendChild(make('div', 'lan-peer-address', `${peer.address}:${peer.port}`));
        const send = makeTranslated('button', 'btn-primary btn-small lan-send-btn', 'lan.send');
        send.type = 'button';
        send.dataset.peerId = String(peer.id);
        send.dataset.peerAddress = String(peer.address);
        send.dataset.peerPort = String(peer.port);
        send.addEventListener('click', () => this.sendToPeer(send.dataset.peerId, send.dataset.peerAddress,
          parseInt(send.dataset.peerPort, 10)));
        row.append(info, send);
        return row;
      }));
    }

    async sendToPeer(peerId, peerAddress, peerPort) {
      if (!this.invoke) return;
      const dsl = this.getCurrentDsl();
      if (typeof dsl !== 'string' || dsl.trim() === '') {
        this.showLanMessage(t('lan.noDsl'), 'error');
        return;
      }
      try {
        const result = await this.invoke('send_project_to_peer', {
          peerAddress,
          peerPort,
          projectName: this.getProjectName(),
          projectData: this.getWorkspaceState(),
        });
        if (result && result.success) this.showLanMessage(t('lan.sent'), 'success');
        else this.showLanMessage((result && result.message) || t('lan.sendFailed'), 'error');
      } catch (error) {
        console.error('Send to peer failed:', error);
        this.showLanMessage(errorText(error), 'error');
      }
    }

    // --- Offers ---

    startTransferPolling() {
      this.stopTransferPolling();
      this.pollInterval = setInterval(() => this.checkPendingTransfers(), OFFER_POLL_MS);
    }

    stopTransferPolling() {
      if (this.pollInterval !== null) clearInterval(this.pollInterval);
      this.pollInterval = null;
    }

    async checkPendingTransfers() {
      if (!this.invoke || !this.isSharing) return;
      try {
        const result = await this.invoke('get_pending_transfers');
        this.renderPendingOffers(result && Array.isArray(result.offers) ? result.offers : []);
      } catch (error) {
        console.error('Failed to check pending transfers:', error);
      }
    }

    renderPendingOffers(offers) {
      const area = document.getElementById('lanPendingTransfers');
      if (!area) return;
      if (offers.length === 0) {
        area.replaceChildren();
        area.style.display = 'none';
        return;
      }
      const rows = offers.map((offer) => {
        const row = make('div', 'lan-transfer-item');
        row.dataset.offerId = String(offer.id);
        const info = make('div', 'lan-transfer-info');
        info.appendChild(make('div', 'lan-transfer-name', offer.fileName));
        // The name is whatever the sender calls itself; the address is where it really is.
        const from = make('div', 'lan-transfer-from');
        from.append(window.i18n.translatedSpan('lan.from'), `: ${offer.fromPeer}`);
        if (typeof offer.fromAddress === 'string' && offer.fromAddress !== '') {
          from.appendChild(make('span', 'lan-transfer-address', ` (${offer.fromAddress})`));
        }
        info.appendChild(from);
        info.appendChild(make('div', 'lan-transfer-size', this.formatSize(Number(offer.fileSize))));
        const actions = make('div', 'lan-transfer-actions');
        const accept = makeTranslated('button', 'btn-primary btn-small lan-accept-btn', 'lan.accept');
        const reject = makeTranslated('button', 'btn-secondary btn-small lan-reject-btn', 'lan.reject');
        for (const button of [accept, reject]) {
          button.type = 'button';
          button.dataset.offerId = String(offer.id);
        }
        accept.addEventListener('click', () => this.acceptTransfer(accept.dataset.offerId));
        reject.addEventListener('click', () => this.rejectTransfer(reject.dataset.offerId));
        actions.append(accept, reject);
        row.append(info, actions);
        return row;
      });
      area.replaceChildren(makeTranslated('h4', null, 'lan.pendingTransfers'), ...rows);
      area.style.display = 'block';
    }

    // An answered offer is never pending again, whatever the answer said: its row goes at once
    // instead of offering buttons that can only fail until the next check.
    dropOfferRow(offerId) {
      const area = document.getElementById('lanPendingTransfers');
      if (!area) return;
      for (const row of area.querySelectorAll('.lan-transfer-item')) {
        if (row.dataset.offerId === String(offerId)) row.remove();
      }
      if (!area.querySelector('.lan-transfer-item')) this.renderPendingOffers([]);
    }

    // Unsaved work is asked about before the offer is taken: accepting ends the offer, so a "no"
    // afterwards would lose the transfer. A "no" here leaves the offer waiting.
    async acceptTransfer(offerId) {
      if (!this.invoke) return;
      if (!(await window.mayReplaceWorkspace())) return;
      let result;
      try {
        result = await this.invoke('accept_transfer', { offerId });
        this.dropOfferRow(offerId);
      } catch (error) {
        console.error('Accept transfer failed:', error);
        this.showLanMessage(errorText(error), 'error');
        return;
      }
      if (!(result && result.success && result.data)) {
        this.showLanMessage((result && result.error) || t('lan.acceptFailed'), 'error');
        return;
      }
      const outcome = await this.applyReceivedData(result.data);
      if (outcome.applied) this.showLanMessage(t('lan.received'), 'success');
      else if (!outcome.cancelled) this.showLanMessage(outcome.error || t('lan.acceptFailed'), 'error');
    }

    async rejectTransfer(offerId) {
      if (!this.invoke) return;
      try {
        const result = await this.invoke('reject_transfer', { offerId });
        this.dropOfferRow(offerId);
        if (result && result.success) this.showLanMessage(t('lan.rejected'), 'success');
        else this.showLanMessage((result && result.message) || t('lan.rejectFailed'), 'error');
      } catch (error) {
        console.error('Reject transfer failed:', error);
        this.showLanMessage(errorText(error), 'error');
      }
    }

    // Hands the received serialization to the careful apply, which checks it before the workspace is
    // touched (the question about unsaved work was asked before accepting). Closes the dialog once it
    // is applied.
    async applyReceivedData(data) {
      const text = data && typeof data.dsl === 'string' ? data.dsl : '';
      const outcome = text.trim() === ''
        ? { applied: false, error: t('lan.acceptFailed') }
        : await window.applyReceivedWorkspace({ workspace: text, replaceConfirmed: true });
      if (!outcome.applied && !outcome.cancelled) {
        console.error('Failed to parse received workspace data:', outcome.error);
      }
      if (outcome.applied) this.hideModal();
      return outcome;
    }

    getCurrentDsl() {
      return typeof getWorkspaceCode === 'function' ? getWorkspaceCode() : ''; // optional
    }

    getWorkspaceState() {
      // The project manager's serialization of the whole workspace ({} without one).
      return JSON.stringify(getWorkspaceState());
    }

    getProjectName() {
      const manager = window.projectManager;
      const project = manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null; // optional
      const name = project && project.metadata ? project.metadata.name : null;
      return typeof name === 'string' && name !== '' ? name : 'Untitled';
    }

    formatSize(bytes) {
      if (bytes < 1024) return `${bytes} B`;
      if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
      return `${(bytes / 1048576).toFixed(1)} MB`;
    }

    // Each message hides itself after five seconds unless a later one has taken the line.
    showLanMessage(message, type) {
      const line = document.getElementById('lanMessage');
      if (!line) return;
      line.textContent = String(message);
      line.className = 'lan-message lan-message-' + type;
      line.style.display = 'block';
      const shown = (this.messageSerial = (this.messageSerial || 0) + 1);
      setTimeout(() => {
        if (this.messageSerial === shown) line.style.display = 'none';
      }, MESSAGE_MS);
    }
  }

  window.LanShareManager = LanShareManager;
  window.lanShareManager = new LanShareManager();
})();
