-- Every run's NG pictures counted per station and result code, kept as the rows arrive, so that
-- the plant's questions over many runs (NG by cause for a month of every line) add up a few rows
-- per run instead of walking its pictures. What is counted is exactly what k6.run_ng_pictures
-- gives: NG pictures of the run's line, result code -8 or above, taken from the second of its
-- start to the second of its end; a run without both times has no counts.
--
-- Kept by triggers, whoever sends: a run is counted whole when it arrives (or its times change);
-- pictures are added to the runs that hold them at the end of the statement that inserted them
-- (a COPY into a line's own table of the month, an INSERT through k6_store.picture); deleted
-- pictures (a replaced version) are taken off. Counting runs and counting pictures of one line
-- never run side by side: each takes the line's lock first (pictures from the start of their
-- statement), so a run and its pictures arriving at the same moment in two transactions are
-- counted once. A month dropped by retention has its runs counted again.

CREATE TABLE k6_store.run_ng_count (
    run_id bigint NOT NULL REFERENCES k6_store.run ON DELETE CASCADE,
    station integer NOT NULL,
    result_code integer NOT NULL,
    pictures bigint NOT NULL CHECK (pictures > 0),
    PRIMARY KEY (run_id, station, result_code)
);
-- Runs that end after a moment: those new pictures may belong to.
CREATE INDEX run_line_ended ON k6_store.run (line_id, ended_at);

-- The counting lock of a line (line 0: every line at once, for a sender that is no line).
-- Lines take their own and the common one shared; the order is always the common one first.
CREATE FUNCTION k6_store.lock_counts(line integer) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF line IS NULL OR line = 0 THEN
        PERFORM pg_advisory_xact_lock(hashtext('k6_store.run_ng_count'), 0);
    ELSE
        PERFORM pg_advisory_xact_lock_shared(hashtext('k6_store.run_ng_count'), 0);
        PERFORM pg_advisory_xact_lock(hashtext('k6_store.run_ng_count'), line);
    END IF;
END $$;

-- A run counted whole from the pictures there are now.
CREATE FUNCTION k6_store.count_run(run bigint) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    r record;
BEGIN
    DELETE FROM k6_store.run_ng_count c WHERE c.run_id = run;
    SELECT rr.line_id, rr.started_at, rr.ended_at INTO r FROM k6_store.run rr WHERE rr.run_id = run;
    IF NOT FOUND OR r.started_at IS NULL OR r.ended_at IS NULL THEN
        RETURN;
    END IF;
    INSERT INTO k6_store.run_ng_count (run_id, station, result_code, pictures)
    SELECT run, p.station, p.result_code, count(*)
    FROM k6_store.picture p
    WHERE p.line_id = r.line_id
      AND p.taken_at >= r.started_at AND p.taken_at < r.ended_at + interval '1 second'
      AND p.kind = 'ng' AND p.result_code >= -8
    GROUP BY p.station, p.result_code;
END $$;

CREATE FUNCTION k6_store.count_new_run() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM k6_store.lock_counts(NEW.line_id);
    PERFORM k6_store.count_run(NEW.run_id);
    RETURN NULL;
END $$;

CREATE TRIGGER count_ng AFTER INSERT ON k6_store.run
    FOR EACH ROW EXECUTE FUNCTION k6_store.count_new_run();
CREATE TRIGGER count_ng_again AFTER UPDATE OF line_id, started_at, ended_at ON k6_store.run
    FOR EACH ROW EXECUTE FUNCTION k6_store.count_new_run();

-- Before a statement inserts pictures: the line's lock (the table's line, given as the trigger's
-- argument, else the login's, else every line), and a number below every picture_id the
-- statement's rows get, kept for the end of the statement.
CREATE FUNCTION k6_store.pictures_coming() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    line integer;
BEGIN
    IF TG_NARGS > 0 THEN
        line := TG_ARGV[0]::integer;
    ELSE
        line := (SELECT lr.line_id FROM k6_store.line_roles lr WHERE lr.role_name = session_user);
    END IF;
    PERFORM k6_store.lock_counts(line);
    PERFORM set_config('k6.pictures_after', nextval('k6_store.picture_id_seq')::text, true);
    RETURN NULL;
END $$;

-- After it: its rows (those above the number, which while the lock is held no other statement
-- of the line can add to) added to the runs that hold them. Pictures of a run still running
-- (no end yet) count when its end arrives.
CREATE FUNCTION k6_store.pictures_came() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    above bigint := nullif(current_setting('k6.pictures_after', true), '')::bigint;
    line integer := CASE WHEN TG_NARGS > 0 THEN TG_ARGV[0]::integer END;
    -- No id given so far is above the sequence's last value. With both bounds the statement's
    -- rows are a narrow range of the picture_id index even to a planner whose statistics are
    -- older than the table's newest rows (as they are while a backlog goes in): by the line
    -- alone it would read the line's whole table with every statement.
    below bigint := (SELECT s.last_value FROM k6_store.picture_id_seq s);
    l record;
    own text;
    n bigint;
    lo timestamp;
    hi timestamp;
    runs bigint;
    longest interval;
BEGIN
    IF above IS NULL THEN
        RETURN NULL;
    END IF;
    -- Line by line (a line's own table: that one table). The table is named, not found by the
    -- line: the line's index would be read whole alongside.
    FOR l IN
        SELECT TG_RELID::regclass AS source, line AS line_id WHERE line IS NOT NULL
        UNION ALL
        SELECT 'k6_store.picture'::regclass, p.line_id FROM k6_store.picture p
        WHERE line IS NULL AND p.picture_id BETWEEN above + 1 AND below
        GROUP BY p.line_id
    LOOP
        own := CASE WHEN line IS NULL THEN 'q.line_id = $1' ELSE 'true' END;
        EXECUTE format('SELECT count(*), min(q.taken_at), max(q.taken_at) FROM %s q'
                       ' WHERE %s AND q.picture_id BETWEEN $2 AND $3'
                       ' AND q.kind = ''ng'' AND q.result_code >= -8', l.source, own)
            INTO n, lo, hi USING l.line_id, above + 1, below;
        CONTINUE WHEN n = 0;
        SELECT count(*), max(rr.ended_at + interval '1 second' - rr.started_at) INTO runs, longest
        FROM k6_store.run rr
        WHERE rr.line_id = l.line_id AND rr.ended_at > lo - interval '1 second'
          AND rr.started_at <= hi;
        CONTINUE WHEN runs = 0;
        IF n * runs <= 200000 THEN
            -- A statement of a line (a few hundred rows, a few runs): its rows, read once by
            -- picture_id, against those runs, both held in memory. Read through the time index
            -- run by run instead, the rows of every station sent before in that span would be
            -- read again with each statement.
            EXECUTE format($q$
                WITH fresh AS MATERIALIZED (
                    SELECT q.taken_at, q.station, q.result_code
                    FROM %s q
                    WHERE %s AND q.picture_id BETWEEN $2 AND $3
                      AND q.kind = 'ng' AND q.result_code >= -8),
                runs AS MATERIALIZED (
                    SELECT rr.run_id, rr.started_at, rr.ended_at + interval '1 second' AS ended_by
                    FROM k6_store.run rr
                    WHERE rr.line_id = $1 AND rr.ended_at > $4 - interval '1 second'
                      AND rr.started_at <= $5)
                INSERT INTO k6_store.run_ng_count AS c (run_id, station, result_code, pictures)
                SELECT r.run_id, f.station, f.result_code, count(*)
                FROM runs r JOIN fresh f ON f.taken_at >= r.started_at AND f.taken_at < r.ended_by
                GROUP BY r.run_id, f.station, f.result_code
                ON CONFLICT (run_id, station, result_code)
                    DO UPDATE SET pictures = c.pictures + excluded.pictures$q$, l.source, own)
            USING l.line_id, above + 1, below, lo, hi;
        ELSE
            -- A large statement (a DBA's load of many runs' pictures): each row finds its runs
            -- through the runs' start index, among those started at most the longest run before
            -- it, instead of every row against every run.
            EXECUTE format($q$
                INSERT INTO k6_store.run_ng_count AS c (run_id, station, result_code, pictures)
                SELECT rr.run_id, q.station, q.result_code, count(*)
                FROM %s q
                JOIN LATERAL (
                    SELECT r.run_id FROM k6_store.run r
                    WHERE r.line_id = $1 AND r.started_at <= q.taken_at
                      AND r.started_at >= q.taken_at - $4
                      AND r.ended_at + interval '1 second' > q.taken_at) rr ON true
                WHERE %s AND q.picture_id BETWEEN $2 AND $3
                  AND q.kind = 'ng' AND q.result_code >= -8
                GROUP BY rr.run_id, q.station, q.result_code
                ON CONFLICT (run_id, station, result_code)
                    DO UPDATE SET pictures = c.pictures + excluded.pictures$q$, l.source, own)
            USING l.line_id, above + 1, below, longest;
        END IF;
    END LOOP;
    RETURN NULL;
END $$;

-- Deleted pictures (a picture's earlier version when its file changed) taken off their runs.
CREATE FUNCTION k6_store.pictures_gone() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    l integer;
BEGIN
    FOR l IN SELECT DISTINCT g.line_id FROM gone g ORDER BY 1 LOOP
        PERFORM k6_store.lock_counts(l);
    END LOOP;
    -- A count that goes to nothing goes; the others are made smaller (both from one reading).
    WITH lost AS (
        SELECT r.run_id, g.station, g.result_code, count(*) AS n
        FROM gone g JOIN k6_store.run r ON r.line_id = g.line_id
            AND g.taken_at >= r.started_at AND g.taken_at < r.ended_at + interval '1 second'
        WHERE g.kind = 'ng' AND g.result_code >= -8
        GROUP BY r.run_id, g.station, g.result_code),
    emptied AS (
        DELETE FROM k6_store.run_ng_count c USING lost
        WHERE c.run_id = lost.run_id AND c.station = lost.station
          AND c.result_code = lost.result_code AND c.pictures <= lost.n)
    UPDATE k6_store.run_ng_count c SET pictures = c.pictures - lost.n
    FROM lost
    WHERE c.run_id = lost.run_id AND c.station = lost.station AND c.result_code = lost.result_code
      AND c.pictures > lost.n;
    RETURN NULL;
END $$;

-- Through k6_store.picture (the staging path, a replaced picture, a month of one table for all
-- lines, any sender that is no line).
CREATE TRIGGER count_ng_before BEFORE INSERT ON k6_store.picture
    FOR EACH STATEMENT EXECUTE FUNCTION k6_store.pictures_coming();
CREATE TRIGGER count_ng AFTER INSERT ON k6_store.picture
    FOR EACH STATEMENT EXECUTE FUNCTION k6_store.pictures_came();
CREATE TRIGGER count_ng_gone AFTER DELETE ON k6_store.picture REFERENCING OLD TABLE AS gone
    FOR EACH STATEMENT EXECUTE FUNCTION k6_store.pictures_gone();

-- A line's own table of a month, written by COPY straight into it: the triggers of a statement
-- are those of the table it names.
CREATE FUNCTION k6_store.count_line_table(leaf regclass, line integer) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = leaf AND t.tgname = 'count_ng') THEN
        EXECUTE format('CREATE TRIGGER count_ng_before BEFORE INSERT ON %s FOR EACH STATEMENT'
                       ' EXECUTE FUNCTION k6_store.pictures_coming(%s)', leaf, line);
        EXECUTE format('CREATE TRIGGER count_ng AFTER INSERT ON %s FOR EACH STATEMENT'
                       ' EXECUTE FUNCTION k6_store.pictures_came(%s)', leaf, line);
    END IF;
END $$;

CREATE OR REPLACE FUNCTION k6_store.picture_line_table(month_table text, line integer) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    leaf text := format('%s_l%s', month_table, line);
    line_role name := (SELECT lr.role_name FROM k6_store.line_roles lr WHERE lr.line_id = line);
BEGIN
    IF to_regclass(format('k6_store.%I', leaf)) IS NULL THEN
        EXECUTE format('CREATE TABLE k6_store.%I PARTITION OF k6_store.%I FOR VALUES IN (%s)',
                       leaf, month_table, line);
        -- JPEG data does not compress (the month's setting, made sure of).
        EXECUTE format('ALTER TABLE k6_store.%I ALTER COLUMN jpeg SET STORAGE EXTERNAL', leaf);
        IF line_role IS NOT NULL THEN
            EXECUTE format('GRANT SELECT, INSERT ON k6_store.%I TO %I', leaf, line_role);
        END IF;
    END IF;
    PERFORM k6_store.count_line_table(format('k6_store.%I', leaf)::regclass, line);
    RETURN format('k6_store.%I', leaf);
END $$;

-- The tables of the lines there are.
DO $$
DECLARE
    t record;
BEGIN
    FOR t IN SELECT c.oid::regclass AS leaf, substring(c.relname FROM '_l([0-9]+)$')::integer AS line
             FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
             JOIN pg_inherits m ON m.inhrelid = i.inhparent
             WHERE m.inhparent = 'k6_store.picture'::regclass AND c.relkind = 'r'
               AND c.relname ~ '^picture_[0-9]{6}_l[0-9]+$' LOOP
        PERFORM k6_store.count_line_table(t.leaf, t.line);
    END LOOP;
END $$;

-- Retention drops a month's pictures: the runs that reach into it are counted again from what is
-- left (a run across the month's end keeps the pictures of the other month). The common lock
-- before the one that makes partitions, in the order the lines take them.
CREATE OR REPLACE FUNCTION k6_store.retire_picture_month(part regclass, p_month date, p_rows bigint,
    p_bytes bigint, p_maintenance bigint) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    part_name name := (SELECT c.relname FROM pg_class c WHERE c.oid = part);
    run bigint;
BEGIN
    IF EXISTS (SELECT 1 FROM pg_inherits i WHERE i.inhrelid = part) THEN
        RAISE EXCEPTION '% is still a partition of the pictures', part;
    END IF;
    PERFORM k6_store.lock_counts(0);
    -- Not while a line makes the month's partition anew.
    PERFORM pg_advisory_xact_lock(hashtext('k6_store.picture'));
    EXECUTE format('DROP TABLE %s', part);
    EXECUTE format('CREATE TABLE k6_store.%I (LIKE k6_store.picture INCLUDING DEFAULTS'
                   ' INCLUDING CONSTRAINTS INCLUDING STORAGE)', part_name);
    EXECUTE format('CREATE TRIGGER retired BEFORE INSERT ON k6_store.%I FOR EACH ROW'
                   ' EXECUTE FUNCTION k6_store.skip_retired_row()', part_name);
    EXECUTE format('ALTER TABLE k6_store.picture ATTACH PARTITION k6_store.%I'
                   ' FOR VALUES FROM (%L) TO (%L)', part_name, p_month::timestamp,
                   (p_month + interval '1 month')::timestamp);
    INSERT INTO k6_store.retired_picture_month (month, rows, bytes)
    VALUES (p_month, p_rows, p_bytes)
    ON CONFLICT (month) DO UPDATE SET retired_at = excluded.retired_at,
        rows = k6_store.retired_picture_month.rows + excluded.rows,
        bytes = k6_store.retired_picture_month.bytes + excluded.bytes;
    INSERT INTO k6_store.maintenance_log (maintenance_id, action, subject, rows, bytes)
    VALUES (p_maintenance, 'drop_picture_month', to_char(p_month, 'YYYY-MM'), p_rows, p_bytes);
    FOR run IN SELECT r.run_id FROM k6_store.run r
               WHERE r.started_at < (p_month + interval '1 month')
                 AND r.ended_at > p_month - interval '1 second' LOOP
        PERFORM k6_store.count_run(run);
    END LOOP;
END $$;

-- The runs there are.
SELECT k6_store.count_run(r.run_id) FROM k6_store.run r;

REVOKE ALL ON FUNCTION k6_store.lock_counts(integer), k6_store.count_run(bigint),
    k6_store.count_new_run(), k6_store.pictures_coming(), k6_store.pictures_came(),
    k6_store.pictures_gone(), k6_store.count_line_table(regclass, integer) FROM PUBLIC;

-- The read interface: a run's NG pictures per station and result code, as k6.run_ng_pictures
-- would count them.
CREATE VIEW k6.run_ng_counts AS
SELECT c.run_id, c.station, c.result_code, c.pictures
FROM k6_store.run_ng_count c;
GRANT SELECT ON k6.run_ng_counts TO k6_reader;
