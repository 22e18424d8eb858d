// The company chat as the native messenger drives it: the page holds the chat session, publishes
// its state as snapshots and answers commands; it talks to the application only through
// window.morvaneNative.callHandler(name, argument), which the application injects.
(function () {
  'use strict';

  var SYNC_INTERVAL_MS = 1500;
  var FAILURES_BEFORE_GIVING_UP = 5;

  var query = new URLSearchParams(window.location.search);
  var channel = window.location.hash.replace(/^#/, '');
  document.body.classList.add(query.get('theme') === 'dark' ? 'dark' : 'light');
  if (query.get('ui') === 'messenger') document.body.classList.add('native-ui');

  var state = {
    accessToken: '',
    ownId: '',
    members: [],
    messages: [],
    since: '0',
    selected: '',
    failures: 0,
    stopped: false
  };

  function post(message) {
    message.channel = channel;
    return window.morvaneNative.callHandler('morvaneChat', message);
  }

  function roomIdWith(memberId) {
    var pair = [state.ownId, memberId].sort();
    return 'dm_' + pair[0] + '_' + pair[1];
  }

  function otherMemberOf(roomId) {
    for (var i = 0; i < state.members.length; i++) {
      if (roomIdWith(state.members[i].id) === roomId) return state.members[i];
    }
    return null;
  }

  function nameOf(userId) {
    for (var i = 0; i < state.members.length; i++) {
      if (state.members[i].id === userId) return state.members[i].name;
    }
    return '';
  }

  function snapshot() {
    var rooms = state.members.map(function (member) {
      var roomId = roomIdWith(member.id);
      var last = null;
      state.messages.forEach(function (m) { if (m.roomId === roomId) last = m; });
      return { id: roomId, name: member.name, preview: last ? last.text.slice(0, 80) : '', unread: 0 };
    });
    var selectedMember = otherMemberOf(state.selected);
    var messages = state.messages.filter(function (m) { return m.roomId === state.selected; }).map(function (m) {
      return { id: m.id, roomId: m.roomId, sender: nameOf(m.sender), text: m.text, time: m.time,
               mine: m.sender === state.ownId, pending: false, files: [] };
    });
    return {
      selected: selectedMember ? state.selected : '',
      features: { 'chat.send': true, 'board.view': false, 'board.publish': false },
      rooms: rooms,
      title: selectedMember ? selectedMember.name : '',
      messages: messages,
      files: [],
      members: state.members.map(function (m) { return { id: m.id, name: m.name }; }),
      board: false,
      admin: false,
      manualKeys: false,
      recording: false,
      ticket: false
    };
  }

  function publish() {
    return post({ type: 'morvane.snapshot', data: snapshot() });
  }

  function setStatus(text) {
    document.getElementById('status').textContent = text;
  }

  function fail() {
    if (state.stopped) return;
    state.stopped = true;
    setStatus('Collegamento interrotto.');
    post({ type: 'morvane.failure' });
  }

  function api(method, path, body) {
    var headers = { 'Content-Type': 'application/json' };
    if (state.accessToken) headers.Authorization = 'Bearer ' + state.accessToken;
    return fetch(path, { method: method, headers: headers, body: body ? JSON.stringify(body) : undefined,
                         credentials: 'omit', redirect: 'error', cache: 'no-store' })
      .then(function (response) {
        if (response.status === 401 || response.status === 403) {
          var denied = new Error('denied');
          denied.final = true;
          throw denied;
        }
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.json();
      });
  }

  function syncOnce() {
    return api('GET', '/chat/v1/sync?since=' + encodeURIComponent(state.since)).then(function (answer) {
      if (answer.messages.length > 0) {
        state.messages = state.messages.concat(answer.messages);
        state.since = answer.next;
        return true;
      }
      return false;
    });
  }

  function syncLoop() {
    if (state.stopped) return;
    syncOnce().then(function (changed) {
      var recovered = state.failures > 0;
      state.failures = 0;
      if (changed || recovered) return publish();
    }).catch(function (error) {
      if (error.final || ++state.failures >= FAILURES_BEFORE_GIVING_UP) return fail();
      if (state.failures === 1) return post({ type: 'morvane.reconnecting' });
    }).then(function () {
      window.setTimeout(syncLoop, SYNC_INTERVAL_MS);
    });
  }

  function answer(id, data, error) {
    var message = { type: 'morvane.result', id: id };
    if (error) message.error = error; else message.data = data || {};
    return post(message);
  }

  function perform(command) {
    var args = command.args || {};
    if (command.action === 'select') {
      var roomId = typeof args.roomId === 'string' ? args.roomId : '';
      if (roomId !== '' && !otherMemberOf(roomId)) return Promise.reject(new Error('Conversazione non trovata.'));
      state.selected = roomId;
      return publish().then(function () { return {}; });
    }
    if (command.action === 'send') {
      var member = otherMemberOf(state.selected);
      if (!member) return Promise.reject(new Error('Nessuna conversazione aperta.'));
      if (typeof args.text !== 'string' || args.text.trim() === '') return Promise.reject(new Error('Messaggio vuoto.'));
      var transaction = typeof args.transaction === 'string' && args.transaction !== '' ? args.transaction
        : String(Date.now()) + Math.random().toString(36).slice(2);
      return api('POST', '/chat/v1/send', { to: member.id, text: args.text, transaction: transaction })
        .then(syncOnce).then(publish).then(function () { return {}; });
    }
    return Promise.reject(new Error('Comando non disponibile.'));
  }

  window.addEventListener('morvane.search', function (event) {
    var command = event.detail;
    if (!command || command.type !== 'morvane.command' || command.channel !== channel || typeof command.id !== 'string') return;
    if (state.stopped || !state.accessToken) {
      answer(command.id, null, 'Chat non pronta.');
      return;
    }
    perform(command).then(function (data) {
      return answer(command.id, data);
    }, function (error) {
      return answer(command.id, null, error.message || 'Comando non riuscito.');
    });
  });

  function start() {
    window.morvaneNative.callHandler('morvaneAuthorize', { type: 'morvane.authorize', channel: channel, participants: [] })
      .then(function (reply) {
        if (!reply || reply.type !== 'morvane.grant' || reply.channel !== channel || !reply.grant) throw new Error('no grant');
        var grant = reply.grant;
        var ownHex = String(grant.userId).replace(/^@c_[0-9a-f]+_u_/, '').replace(/:.*$/, '');
        state.members = [];
        (grant.members || []).forEach(function (m) {
          if (!m || typeof m.id !== 'string') return;
          if (m.id.replace(/-/g, '') === ownHex) state.ownId = m.id;
          else state.members.push({ id: m.id, name: typeof m.name === 'string' ? m.name : '' });
        });
        if (!state.ownId) throw new Error('no own member');
        return api('POST', '/chat/v1/login', { type: grant.loginType, token: grant.loginToken });
      })
      .then(function (session) {
        state.accessToken = session.access_token;
        setStatus('Chat collegata.');
        return syncOnce();
      })
      .then(publish)
      .then(function () { window.setTimeout(syncLoop, SYNC_INTERVAL_MS); })
      .catch(fail);
  }

  if (window.morvaneNativeReady) start();
  else window.addEventListener('morvane.nativeReady', start, { once: true });
})();
